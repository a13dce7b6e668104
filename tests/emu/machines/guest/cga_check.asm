; SPDX-License-Identifier: GPL-2.0-or-later
; A boot sector that sets the CGA's registers case by case through INT 10h and the card's ports,
; stopping after each so that the test can look at the picture: it writes the case's number to
; 0000:0500 and goes on when the test writes the same number to 0000:0501.
;   1. 80x25 text with blink on, a blinking 'A' (attribute bit 7) at row 0, the cursor at row 1
;      hidden with INT 10h AH=01h CX=2000h, the border blue; before stopping it reads the status register
;      over several frames and counts at 0000:0502 the reads that show the vertical retrace
;      (bit 3) without the display inactive (bit 0), at 0000:0504 those that show the retrace.
;   2. 640x200 with colour 0Eh: the first scan line all set.
;   3. 320x200 with colour 31h (intense cyan, magenta and white on blue): pixels 0-3 of the first
;      scan line take the values 0, 1, 2 and 3.
;   4. The same with the video off (mode register bit 3 clear).
;   5. The Tandy 640x200 four-colour mode set with INT 10h AX=000Ah: pixels 0-3 of the first scan
;      line take the values 0, 1, 2 and 3.
;   6. The same after INT 10h AH=0Bh BH=01h BL=00h (the green, red and brown palette).
        cpu 8086
        bits 16
        org 7C00h

%include "stage.inc"

BADREAD equ 0502h
RETRACE equ 0504h

start:  cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        mov word [BADREAD], 0
        mov word [RETRACE], 0
        mov byte [GO], 0

        mov ax, 0003h
        int 10h
        mov ax, 0B800h
        mov es, ax
        mov word [es:0], 8E41h  ; 'A', blinking yellow on black
        mov word [es:160], 0F20h ; a blank, white on black, under the cursor
        mov ah, 02h
        xor bh, bh
        mov dx, 0100h
        int 10h
        mov ah, 01h
        mov cx, 2000h
        int 10h
        mov dx, 3D9h
        mov al, 01h
        out dx, al
        mov dx, 3D8h            ; 80x25 with blink (the own BIOS's mode 3 has none)
        mov al, 29h
        out dx, al
        mov dx, 3DAh
        mov cx, 60000
.status:
        in al, dx
        test al, 08h
        jz .next
        inc word [RETRACE]
        test al, 01h
        jnz .next
        inc word [BADREAD]
.next:  loop .status
        stop 1

        mov ax, 0006h
        int 10h
        mov dx, 3D9h
        mov al, 0Eh
        out dx, al
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov cx, 40
        mov ax, 0FFFFh
        cld
        rep stosw
        stop 2

        mov ax, 0004h
        int 10h
        mov dx, 3D9h
        mov al, 31h
        out dx, al
        mov ax, 0B800h
        mov es, ax
        mov byte [es:0], 1Bh
        stop 3

        mov dx, 3D8h
        mov al, 02h
        out dx, al
        stop 4

        mov ax, 000Ah
        int 10h
        mov ax, 0B800h
        mov es, ax
        mov byte [es:0], 1Bh
        stop 5

        mov ax, 0B00h
        mov bx, 0100h
        int 10h
        stop 6

halt:   cli
        hlt
        jmp halt

        times 510 - ($ - $$) db 0
        dw 0AA55h
