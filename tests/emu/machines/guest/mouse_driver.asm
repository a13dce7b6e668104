; SPDX-License-Identifier: GPL-2.0-or-later
; What a DOS serial-mouse driver does with the mouse on COM1 (3F8h, IRQ 4), loaded at 0000:8000
; and started there by the test. It stops after each step, writing the step's number to
; 0000:0500 and going on when the test writes the same number to 0000:0501.
;   1. 1200 baud 7N1 through the divisor latch, the UART's interrupts off, DTR and RTS dropped:
;      the mouse is without power; LSR and RBR read to empty the receiver. The stop is the
;      driver's wait for the mouse to lose its power.
;   2. DTR, RTS and OUT2 raised; the first byte that arrives within about 60000 polls of LSR goes
;      to 0000:0510 (FFh when none came).
;   3. Loopback self-test: MCR 1Bh, RBR emptied, 55h sent; the first byte received within the
;      same polling limit goes to 0000:0511 (FFh when none came). Then MCR 0Bh straight from
;      loopback; the first byte that arrives within the polling limit goes to 0000:0512.
;   4. The interrupt handler at vector 0Ch, the received-data interrupt enabled and IRQ 4
;      unmasked: every byte that the handler reads is stored from 0000:0600 on, their number at
;      0000:0520; the interrupts it took at 0000:0522.
;   5. OUT2 dropped with the received-data interrupt left enabled (MCR 03h): the line does not
;      reach the interrupt controller.
;   6. OUT2 raised again (MCR 0Bh).
        cpu 8086
        bits 16
        org 8000h

%include "stage.inc"

IDENT   equ 0510h
LOOPED  equ 0511h
AFTER   equ 0512h
COUNT   equ 0520h
TAKEN   equ 0522h
BYTES   equ 0600h
COM1    equ 3F8h

start:  cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h
        mov word [COUNT], 0
        mov word [TAKEN], 0
        mov byte [GO], 0
        sti

        mov dx, COM1 + 3
        mov al, 80h             ; DLAB
        out dx, al
        mov dx, COM1
        mov al, 60h             ; 115200 / 96 = 1200 baud
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1 + 3
        mov al, 02h             ; 7 data bits, no parity, 1 stop bit
        out dx, al
        mov dx, COM1 + 1
        xor al, al
        out dx, al
        mov dx, COM1 + 4
        out dx, al              ; DTR, RTS and OUT2 off
        mov dx, COM1 + 5
        in al, dx
        mov dx, COM1
        in al, dx
        stop 1

        mov dx, COM1 + 4
        mov al, 0Bh
        out dx, al
        call receive
        mov [IDENT], al
        stop 2

        mov dx, COM1 + 4
        mov al, 1Bh
        out dx, al
        mov dx, COM1 + 5
        in al, dx
        mov dx, COM1
        in al, dx
        mov al, 55h
        out dx, al
        call receive
        mov [LOOPED], al
        mov dx, COM1 + 4
        mov al, 0Bh
        out dx, al
        call receive
        mov [AFTER], al
        stop 3

        cli
        mov word [0Ch * 4], handler
        mov word [0Ch * 4 + 2], 0
        mov dx, COM1 + 5
        in al, dx
        mov dx, COM1
        in al, dx
        mov dx, COM1 + 1
        mov al, 01h
        out dx, al
        in al, 21h
        and al, 0EFh
        out 21h, al
        sti
        stop 4

        mov dx, COM1 + 4
        mov al, 03h
        out dx, al
        stop 5

        mov dx, COM1 + 4
        mov al, 0Bh
        out dx, al
        stop 6
idle:   jmp idle

; The first byte received within the polling limit in AL, or FFh.
receive:
        mov cx, 60000
        mov dx, COM1 + 5
.poll:  in al, dx
        test al, 01h
        jnz .byte
        loop .poll
        mov al, 0FFh
        ret
.byte:  mov dx, COM1
        in al, dx
        ret

handler:
        push ax
        push bx
        push dx
        inc word [cs:TAKEN]
.next:  mov dx, COM1 + 2
        in al, dx
        test al, 01h
        jnz .done
        mov dx, COM1 + 5
        in al, dx
        test al, 01h
        jz .done
        mov dx, COM1
        in al, dx
        mov bx, [cs:COUNT]
        mov [cs:BYTES + bx], al
        inc word [cs:COUNT]
        jmp .next
.done:  mov al, 20h
        out 20h, al
        pop dx
        pop bx
        pop ax
        iret
