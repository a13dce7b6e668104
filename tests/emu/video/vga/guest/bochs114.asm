; SPDX-License-Identifier: GPL-2.0-or-later
; The Bochs dispi registers programmed directly: XRES 800, YRES 600, BPP 16 and ENABLE 41h (on,
; linear frame buffer) give VBE mode 114h. Then the 16-bit colour in the word at 0000:04F2h is
; written at pixel (10, 40) through the window at A000h. With the byte at 0000:04F0h non-zero the
; mode is kept and only the pixel is written, so that a test can run the program again with
; another colour. Reports the ENABLE register's low byte, then FFh.
bits 16
org 0
%include "guest.inc"
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ax, 9000h
        mov     ss, ax
        mov     sp, 0FFFEh
        cmp     byte [04F0h], 0
        jne     .draw
        mov     bx, 1           ; XRES
        mov     cx, 800
        call    dispi
        mov     bx, 2           ; YRES
        mov     cx, 600
        call    dispi
        mov     bx, 3           ; BPP
        mov     cx, 16
        call    dispi
        mov     bx, 4           ; ENABLE
        mov     cx, 41h
        call    dispi
.draw:  mov     ax, 0A000h
        mov     es, ax
        mov     ax, [04F2h]
        mov     [es:40*1600+10*2], ax
        mov     dx, 1CEh
        mov     ax, 4
        out     dx, ax
        inc     dx
        in      ax, dx
        out     0E9h, al
        finish

; Dispi register BX := CX.
dispi:  mov     dx, 1CEh
        mov     ax, bx
        out     dx, ax
        inc     dx
        mov     ax, cx
        out     dx, ax
        ret
