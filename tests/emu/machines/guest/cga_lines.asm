; SPDX-License-Identifier: GPL-2.0-or-later
; A raster program's line count, at 0000:7C00: it sets the video mode that the test writes into
; the block below through INT 10h, then polls the CGA's status register (3DAh) from the end of
; one vertical retrace to the start of the next, eight frames in a row, and counts the times that
; bit 0 (display inactive) rises: once per displayed scan line, where its horizontal blanking
; begins. Its loops take a few dozen cycles, well inside a blanking of about 19 us, and it counts
; with interrupts off, as raster programs do. It keeps the fewest and the most of the eight frames,
; then counts the vertical retraces in 91 ticks of the BIOS's clock.
%include "boot.inc"
        bits 16
        org 7C00h
        jmp short start
mode    db 3            ; 7C02h: the video mode to set
        db 0
fewest  dw 0            ; 7C04h: fewest rises of bit 0 in a frame
most    dw 0            ; 7C06h: most rises of bit 0 in a frame
frames  dw 0            ; 7C08h: retrace starts in 91 BIOS ticks (5 s)
done    db 0            ; 7C0Ah: 1 once all is counted
start:
        boot_start_mode
        mov word [fewest], 0FFFFh
        mov word [most], 0
        mov dx, 3DAh
        cli                     ; as raster programs count: no timer interrupt takes a line
.clear: in al, dx               ; a retrace start: first out of any retrace, then into one
        test al, 08h
        jnz .clear
.sync:  in al, dx
        test al, 08h
        jz .sync
        mov di, 8
.frame: xor si, si
.leave: in al, dx               ; out of the retrace, into the blanking below the picture
        test al, 08h
        jnz .leave
.blank: in al, dx               ; blank: until a line shows or the next retrace starts
        test al, 09h
        jz .shown
        test al, 08h
        jz .blank
        jmp .count
.shown: in al, dx               ; a line shows: until its horizontal blanking begins
        test al, 01h
        jz .shown
        inc si
        jmp .blank
.count:
        cmp si, [fewest]
        jae .low
        mov [fewest], si
.low:   cmp si, [most]
        jbe .high
        mov [most], si
.high:  dec di
        jnz .frame
        sti
        mov cx, 2               ; the frames in 91 ticks of the BIOS's clock, from the second
.tick:  mov bx, [046Ch]         ; tick on (the first was held back while interrupts were off)
.wait:  cmp bx, [046Ch]
        je .wait
        loop .tick
        mov bx, [046Ch]
        add bx, 91
        xor si, si
        mov cl, 0
.rate:  in al, dx
        mov ch, al
        not cl
        and al, cl              ; the bits that rose since the last read
        mov cl, ch
        test al, 08h
        jz .later
        inc si
.later: cmp bx, [046Ch]
        jne .rate
        mov [frames], si
        mov byte [done], 1
.idle:  jmp .idle
