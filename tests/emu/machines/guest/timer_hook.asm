; SPDX-License-Identifier: GPL-2.0-or-later
; A game's or sound player's fast timer, at 0000:7C00: channel 0 runs at the count and control
; word that the test writes into the block below, and the INT 08h hook counts every interrupt.
; It keeps the BIOS's clock at its old rate as such programs do: it chains to the old handler
; whenever the counts it has seen add up past 65536 input clocks, and otherwise ends the
; interrupt itself. With keys set, an INT 09h hook also keeps every byte it reads from port 60h
; in a ring of 64: with keys 1 it acknowledges the byte through port 61h bit 7 and ends the
; interrupt itself, with keys 2 it passes the interrupt on to the BIOS's handler.
        bits 16
        org 7C00h
        jmp short start
        align 2
count   dw 0            ; 7C02h: channel 0's count
control db 34h          ; 7C04h: channel 0's control word (34h mode 2, 36h mode 3)
        db 0
hits    dd 0            ; 7C06h: interrupts the hook took
chained dd 0            ; 7C0Ah: of them, the ones passed on to the BIOS
keys    db 0        ; 7C0Eh: 0 no INT 09h hook, 1 own acknowledge, 2 chained
        db 0
taken   dw 0        ; 7C10h: bytes the INT 09h hook read
ring    times 64 db 0   ; 7C12h: the last 64 of them
stop    db 0        ; 7C52h: set by the test to end the fast timer
        db 0
acc     dw 0
old08   dd 0
old09   dd 0
start:
        cli
        xor ax, ax
        mov ds, ax
        mov ax, [8 * 4]
        mov [old08], ax
        mov ax, [8 * 4 + 2]
        mov [old08 + 2], ax
        mov word [8 * 4], hook
        mov [8 * 4 + 2], ds
        cmp byte [keys], 0
        je .timer
        mov ax, [9 * 4]
        mov [old09], ax
        mov ax, [9 * 4 + 2]
        mov [old09 + 2], ax
        mov word [9 * 4], hook09
        mov [9 * 4 + 2], ds
.timer:
        mov al, [control]
        out 43h, al
        mov ax, [count]
        out 40h, al
        mov al, ah
        out 40h, al
        sti
idle:   jmp idle

hook:
        push ax
        cmp byte [cs:stop], 0
        jne .leave
        add word [cs:hits], 1
        adc word [cs:hits + 2], 0
        mov ax, [cs:count]
        add [cs:acc], ax
        jc .chain
        mov al, 20h
        out 20h, al
        pop ax
        iret
.leave:
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [cs:old08]
        mov [8 * 4], ax
        mov ax, [cs:old08 + 2]
        mov [8 * 4 + 2], ax
        cmp byte [cs:keys], 0
        je .rate
        mov ax, [cs:old09]
        mov [9 * 4], ax
        mov ax, [cs:old09 + 2]
        mov [9 * 4 + 2], ax
.rate:
        pop ds
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        mov byte [cs:stop], 2
.chain:
        add word [cs:chained], 1
        adc word [cs:chained + 2], 0
        pop ax
        jmp far [cs:old08]

hook09:
        push ax
        push bx
        in al, 60h
        mov bx, [cs:taken]
        and bx, 63
        mov [cs:ring + bx], al
        inc word [cs:taken]
        cmp byte [cs:keys], 2
        je .chain
        in al, 61h
        or al, 80h
        out 61h, al
        and al, 7Fh
        out 61h, al
        mov al, 20h
        out 20h, al
        pop bx
        pop ax
        iret
.chain:
        pop bx
        pop ax
        jmp far [cs:old09]
