; SPDX-License-Identifier: GPL-2.0-or-later
; A light pen's latch at the top of the picture, at 0000:7C00: it sets the video mode that the
; test writes into the block below through INT 10h, then, with interrupts off, eight frames in a
; row waits for the vertical retrace to end and for the first displayed line to begin (bit 0 of
; 3DAh clear), sets the pen's trigger (3DCh) at once, reads the address the 6845 latched
; (R10h/R11h) and clears the trigger (3DBh). It keeps the highest address.
%include "boot.inc"
        bits 16
        org 7C00h
        jmp short start
mode    db 3            ; 7C02h: the video mode to set
        db 0
highest dw 0            ; 7C04h: the highest address latched
done    db 0            ; 7C06h: 1 once the eight frames are in
start:
        boot_start_mode
        mov word [highest], 0
        mov cx, 8
        cli
.frame: mov dx, 3DAh
.sync:  in al, dx               ; into a retrace
        test al, 08h
        jz .sync
.leave: in al, dx               ; out of it, into the blanking below the picture
        test al, 08h
        jnz .leave
.top:   in al, dx               ; the first displayed line begins
        test al, 01h
        jnz .top
        mov dl, 0DCh
        out dx, al              ; the pen's trigger
        mov dl, 0D4h
        mov al, 10h
        out dx, al
        inc dx
        in al, dx
        mov ah, al
        dec dx
        mov al, 11h
        out dx, al
        inc dx
        in al, dx
        mov dl, 0DBh
        out dx, al              ; the trigger cleared
        cmp ax, [highest]
        jbe .high
        mov [highest], ax
.high:  loop .frame
        sti
        mov byte [done], 1
.idle:  jmp .idle
