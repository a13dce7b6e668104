; SPDX-License-Identifier: GPL-2.0-or-later
; A DOS .COM program that prints its marker through INT 21h AH=09h and exits.
        bits 16
        org 100h
        mov ah, 09h
        mov dx, message
        int 21h
        mov ax, 4C00h
        int 21h
message db 'QDE-MARKER-7361', 0Dh, 0Ah, '$'
