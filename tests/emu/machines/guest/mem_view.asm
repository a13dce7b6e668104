; SPDX-License-Identifier: GPL-2.0-or-later
; A DOS .COM program that prints what the BIOS and DOS say about the machine, as hexadecimal
; words: "EQ=" the INT 11h equipment word, "KB=" the INT 12h memory size, "FREE=" the largest
; block DOS can give once the program has shrunk to its own 512 bytes (INT 21h AH=48h with
; BX=FFFFh), "END=" the segment that block ends at and "TOP=" the memory top in the PSP.
        bits 16
        org 100h
kParagraphs equ 20h
        mov sp, kParagraphs * 16 - 2
        mov dx, eq_label
        int 11h
        call print_labelled
        mov dx, kb_label
        int 12h
        call print_labelled
        mov ah, 4Ah
        push cs
        pop es
        mov bx, kParagraphs
        int 21h
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        mov dx, free_label
        mov ax, bx
        push bx
        call print_labelled
        pop bx
        ; The free block follows this program's block and its own arena header.
        mov ax, cs
        add ax, kParagraphs + 1
        add ax, bx
        mov dx, end_label
        call print_labelled
        mov ax, [2]
        mov dx, top_label
        call print_labelled
        mov ah, 09h
        mov dx, line_end
        int 21h
        mov ax, 4C00h
        int 21h

; Prints the $-ended label at DX, then AX as four hexadecimal digits and a blank.
print_labelled:
        push ax
        mov ah, 09h
        int 21h
        pop bx
        mov cx, 4
.digit:
        rol bx, 1
        rol bx, 1
        rol bx, 1
        rol bx, 1
        mov dl, bl
        and dl, 0Fh
        add dl, '0'
        cmp dl, '9'
        jbe .print
        add dl, 'A' - '9' - 1
.print:
        mov ah, 02h
        int 21h
        loop .digit
        mov ah, 02h
        mov dl, ' '
        int 21h
        ret

eq_label db 'EQ=$'
kb_label db 'KB=$'
free_label db 'FREE=$'
end_label db 'END=$'
top_label db 'TOP=$'
line_end db 0Dh, 0Ah, '$'
