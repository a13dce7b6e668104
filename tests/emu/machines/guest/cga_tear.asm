; SPDX-License-Identifier: GPL-2.0-or-later
; A program that changes the picture only in the vertical blanking, at 0000:7C00: it sets the
; video mode that the test writes into the block below through INT 10h, then, with interrupts
; off, waits for each vertical retrace to begin, sets the border colour (3D9h) to blue or green
; in turn, waits for the retrace to end and writes 10h or 20h into the second byte of the video
; memory: the first cell's background in text modes (blue or green), the second byte's second
; pixel in 320x200 (colour 1 or 2). Both changes lie below the displayed lines, so on the card
; every frame shows the border and the cell in the same turn.
%include "boot.inc"
        bits 16
        org 7C00h
        jmp short start
mode    db 3            ; 7C02h: the video mode to set
        db 0
frames  dw 0            ; 7C04h: the retraces seen
start:
        boot_start_mode
        mov ax, 0B800h
        mov es, ax
        mov word [es:0], 1020h  ; a blank on blue
        mov bl, 1
        mov dx, 3DAh
        cli
.clear: in al, dx               ; out of any retrace, then into the next one
        test al, 08h
        jnz .clear
.sync:  in al, dx
        test al, 08h
        jz .sync
        xor bl, 3               ; blue (1) and green (2) in turn
        mov al, bl
        mov dl, 0D9h
        out dx, al
        mov dl, 0DAh
.leave: in al, dx               ; the retrace ends, still below the displayed lines
        test al, 08h
        jnz .leave
        mov al, bl
        mov cl, 4
        shl al, cl
        mov [es:1], al
        inc word [frames]
        jmp .clear
