; SPDX-License-Identifier: GPL-2.0-or-later
; VBE mode 101h (640x480, 256 colours) through INT 10h AX=4F02h, DAC entry 1 made bright red,
; then the write window moved to bank 1 with the SVGA chip's own register, chosen by the card
; kind the test leaves at 0000:04F0h (3 Trident: SEQ 0Eh = 03h in new mode; 4 and 5 Tseng: 3CDh
; = 11h; 6 Cirrus: GFX 09h = 10h, sixteen 4 KB steps; 7 OAK: register 11h = 11h behind
; 3DEh/3DFh), and colour 1 written at A000:0000, which is byte 65536 of the picture: pixel
; (256, 102). Reports AH of the mode set, then FFh.
bits 16
org 0
%include "guest.inc"
        start
        vbe101_red
        xor     ax, ax
        mov     es, ax
        mov     bl, [es:04F0h]
        cmp     bl, 3
        je      .trident
        cmp     bl, 6
        je      .cirrus
        cmp     bl, 7
        je      .oak
        mov     dx, 3CDh
        mov     al, 11h
        out     dx, al
        jmp     .draw
.trident:
        mov     dx, 3C4h
        mov     al, 0Bh
        out     dx, al
        inc     dx
        in      al, dx                  ; the version read selects new mode
        dec     dx
        mov     ax, 030Eh
        out     dx, ax
        jmp     .draw
.cirrus:
        mov     dx, 3CEh
        mov     ax, 1009h
        out     dx, ax
        jmp     .draw
.oak:
        mov     dx, 3DEh
        mov     ax, 1111h
        out     dx, ax
.draw:
        pixel_done
