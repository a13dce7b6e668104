; SPDX-License-Identifier: GPL-2.0-or-later
; An 8 KB system ROM for "PC/XT Clones" that runs the checks of an XT BIOS's power-on self test
; that depend on the keyboard and the memory refresh, and halts with a result code at 0000:0500
; (AAh: every check passed; EEh: the check numbered at 0000:0501 failed); each check's number also
; goes to port 80h.
;   1. Keyboard reset: the clock line (port 61h bit 6) held low for about 20 ms, released while
;      the keyboard is held clear (bit 7), then enabled: IRQ 1 comes and port 60h reads AAh.
;   2. Keyboard clear: after a clear with nothing sent, port 60h reads 00h.
;   3. Refresh: DMA channel 0 set for the refresh (single transfers, auto-initialise) with a
;      count of 256 and timer channel 1 in mode 2 with count 18: the channel's terminal count
;      appears in the status register 08h, and one read clears it.
;   4. Refresh: channel 0's current address keeps moving.
        cpu 8086
        bits 16
        org 0E000h

RESULT  equ 0500h
STEP    equ 0501h
IRQFLAG equ 0502h
ADDRESS equ 0504h

%macro  step 1
        mov byte [STEP], %1
        mov al, %1
        out 80h, al
%endmacro

start:  cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0400h
        mov byte [RESULT], 0
        ; 8259: edge triggered, single, ICW4; vectors 08h-0Fh; 8086 mode; only IRQ 1 open.
        mov al, 13h
        out 20h, al
        mov al, 08h
        out 21h, al
        mov al, 09h
        out 21h, al
        mov al, 0FDh
        out 21h, al
        mov word [09h * 4], keyboard_irq
        mov word [09h * 4 + 2], 0F000h

        step 1
        mov al, 08h             ; clock line low
        out 61h, al
        mov cx, 5600            ; about 20 ms of LOOP at 4.77 MHz
.hold:  loop .hold
        mov al, 0C8h            ; clock high, keyboard held clear
        out 61h, al
        mov al, 48h             ; clock high, keyboard enabled
        out 61h, al
        mov byte [IRQFLAG], 0
        sti
        xor cx, cx
.wait:  test byte [IRQFLAG], 1
        jnz .irq
        loop .wait
        jmp fail
.irq:   cli
        in al, 60h
        cmp al, 0AAh
        jne fail

        step 2
        mov al, 0C8h
        out 61h, al
        mov al, 48h
        out 61h, al
        in al, 60h
        or al, al
        jnz fail

        step 3
        out 0Dh, al             ; master clear
        xor al, al
        out 08h, al             ; controller enabled
        mov al, 58h             ; channel 0: single, auto-initialise, increment, read
        out 0Bh, al
        out 0Ch, al             ; the next byte is the low one
        xor al, al
        out 00h, al
        out 00h, al
        mov al, 0FFh
        out 01h, al
        xor al, al
        out 01h, al
        out 0Ah, al             ; channel 0 unmasked
        mov al, 54h             ; timer channel 1: low byte, mode 2
        out 43h, al
        mov al, 18
        out 41h, al
        xor cx, cx
.tc:    in al, 08h
        test al, 01h
        jnz .tcok
        loop .tc
        jmp fail
.tcok:  in al, 08h              ; read once, the bit is gone
        test al, 01h
        jnz fail

        step 4
        call read_address
        mov [ADDRESS], ax
        mov cx, 100
.pause: loop .pause
        call read_address
        cmp ax, [ADDRESS]
        je fail

        mov byte [RESULT], 0AAh
        mov al, 0AAh
        out 80h, al
halt:   cli
        hlt
        jmp halt
fail:   mov byte [RESULT], 0EEh
        mov al, 0EEh
        out 80h, al
        jmp halt

; AX = channel 0's current address.
read_address:
        out 0Ch, al
        in al, 00h
        mov ah, al
        in al, 00h
        xchg al, ah
        ret

keyboard_irq:
        push ax
        push ds
        xor ax, ax
        mov ds, ax
        or byte [IRQFLAG], 1
        mov al, 20h
        out 20h, al
        pop ds
        pop ax
        iret

        times 1FF0h - ($ - $$) db 0FFh
        jmp 0F000h:start
        times 2000h - ($ - $$) db 0FFh
