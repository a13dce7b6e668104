; SPDX-License-Identifier: GPL-2.0-or-later
; The write and read modes in mode 12h, on row 0:
;   byte 0: write mode 0 with set/reset 05h on all planes (colour 5 in all eight pixels);
;   byte 1: write mode 1, copying byte 0 through the latches;
;   byte 2: write mode 2, colour 09h under bit mask 0Fh (pixels 4-7);
;   byte 3: write mode 3 with set/reset 0Ch after loading the latches of byte 2: data 80h colours
;           only the leftmost pixel.
; Reports plane 2 of byte 0 (read mode 0, map 2), the colour compare of bytes 0 and 2 against
; colour 5 (read mode 1), the colour compare of byte 3 against 0Ch, then FFh.
bits 16
org 0
%include "guest.inc"
        start
        mov     ax, 0012h
        int     10h
        mov     ax, 0A000h
        mov     es, ax
        mov     dx, 3CEh
        mov     ax, 0500h               ; set/reset 05h
        out     dx, ax
        mov     ax, 0F01h               ; enable set/reset on all planes
        out     dx, ax
        mov     byte [es:0], 0
        mov     ax, 0001h
        out     dx, ax
        mov     al, [es:0]              ; latches of byte 0
        mov     ax, 0105h               ; write mode 1
        out     dx, ax
        mov     byte [es:1], 0
        mov     ax, 0205h               ; write mode 2
        out     dx, ax
        mov     ax, 0F08h               ; bit mask 0Fh
        out     dx, ax
        mov     byte [es:2], 09h
        mov     ax, 0FF08h
        out     dx, ax
        mov     ax, 0C00h               ; set/reset 0Ch
        out     dx, ax
        mov     ax, 0305h               ; write mode 3
        out     dx, ax
        mov     al, [es:2]              ; latches of byte 2
        mov     byte [es:3], 80h
        mov     ax, 0005h               ; write mode 0, read mode 0
        out     dx, ax
        mov     ax, 0204h               ; read map 2
        out     dx, ax
        mov     al, [es:0]
        out     0E9h, al
        mov     ax, 0805h               ; read mode 1
        out     dx, ax
        mov     ax, 0502h               ; colour compare 05h
        out     dx, ax
        mov     ax, 0F07h               ; all planes compared
        out     dx, ax
        mov     al, [es:0]
        out     0E9h, al
        mov     al, [es:2]
        out     0E9h, al
        mov     ax, 0C02h               ; colour compare 0Ch
        out     dx, ax
        mov     al, [es:3]
        out     0E9h, al
        mov     ax, 0005h
        out     dx, ax
        finish
