; DOS_TSR: a .COM program that stays resident (INT 21h AH=31h) with hooks on INT 09h and INT 1Ch,
; for the DOS session tests. Each keyboard interrupt bumps the character in the top right
; corner of the text screen (B800:009Eh), each timer tick the one left of it (B800:009Ch); both
; then go on to the handler that was there before. F9's make code (43h) is taken by the hook:
; it is acknowledged and ended here, and the BIOS never sees it.
        cpu 8086
        org 100h
        jmp install

keyboard:
        push ax
        push ds
        mov ax, 0B800h
        mov ds, ax
        inc byte [009Eh]
        in al, 60h
        cmp al, 43h
        je .take
        pop ds
        pop ax
        jmp far [cs:old_keyboard]
.take:  in al, 61h
        mov ah, al
        or al, 80h
        out 61h, al
        mov al, ah
        out 61h, al
        mov al, 20h
        out 20h, al
        pop ds
        pop ax
        iret

tick:   push ds
        push ax
        mov ax, 0B800h
        mov ds, ax
        inc byte [009Ch]
        pop ax
        pop ds
        jmp far [cs:old_tick]

old_keyboard    dd 0
old_tick        dd 0

install:
        mov ax, 3509h
        int 21h
        mov [old_keyboard], bx
        mov [old_keyboard + 2], es
        mov ax, 351Ch
        int 21h
        mov [old_tick], bx
        mov [old_tick + 2], es
        mov ax, 2509h
        mov dx, keyboard
        int 21h
        mov ax, 251Ch
        mov dx, tick
        int 21h
        mov dx, resident
        mov ah, 09h
        int 21h
        mov dx, (install - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h

resident        db 'RESIDENT', 13, 10, '$'
