; DOS_KEYS: a .COM program that reads keys the way DOS programs do and prints what it got, for
; the DOS session tests. The first character of its command line picks the way:
;   1, 7, 8   six characters through INT 21h AH=01h, 07h or 08h
;   6         six characters through INT 21h AH=06h with DL=FFh, polled until one comes
;   A         one line through INT 21h AH=0Ah (room for 20 characters): its length, then it
;   B         three characters, each awaited through INT 21h AH=0Bh and read through AH=08h
;   C         one character through INT 21h AX=0C08h (the keys typed before it are dropped)
;   H         four key words through INT 16h AH=01h/00h, halting between polls, with the timer
;             at about 1.2 kHz (put back at the end)
;   S         the INT 16h AH=02h shift state once a Shift key is down
;   E         one key word through INT 16h AH=00h; the keys after it stay in the buffer
;   W         1000 lines to the file OUT.TXT, a dot on the screen (INT 21h AH=02h) after each
; It prints "=" and the codes in hex, then "END"; a program stopped by Ctrl-C prints no END.
        cpu 8086
        org 100h
        cld
        mov al, [82h]
        cmp al, 'a'
        jb .upper
        sub al, 20h             ; the command line keeps the letter as typed
.upper: mov di, buffer
        mov si, ways
.find:  cmp byte [si], 0
        je by_function
        cmp al, [si]
        je .found
        add si, 3
        jmp .find
.found: jmp [si + 1]

by_function:
        and al, 0Fh             ; '1', '7', '8' -> 01h, 07h, 08h
        mov [function], al
        mov cx, 6
.next:  mov ah, [function]
        int 21h
        stosb
        loop .next
        jmp report

poll6:  mov cx, 6
.next:  mov ah, 06h
        mov dl, 0FFh
        int 21h
        jz .next
        stosb
        loop .next
        jmp report

line:   mov dx, request
        mov ah, 0Ah
        int 21h
        mov si, request + 1
        xor cx, cx
        mov cl, [si]
        inc cx                  ; the length byte, then the characters
.copy:  lodsb
        stosb
        loop .copy
        jmp report

status: mov cx, 3
.wait:  mov ah, 0Bh
        int 21h
        cmp al, 0FFh
        jne .wait
        mov ah, 08h
        int 21h
        stosb
        loop .wait
        jmp report

flush:  mov ax, 0C08h
        int 21h
        stosb
        jmp report

halting:
        cli
        mov al, 36h
        out 43h, al
        mov al, 0E8h            ; divisor 1000
        out 40h, al
        mov al, 03h
        out 40h, al
        sti
        mov cx, 4
.poll:  hlt
        mov ah, 01h
        int 16h
        jz .poll
        mov ah, 00h
        int 16h
        stosw
        loop .poll
        cli
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        sti
        jmp report

shifts: mov ah, 02h
        int 16h
        test al, 03h
        jz shifts
        stosb
        jmp report

one_word:
        mov ah, 00h
        int 16h
        stosw
        jmp report

write_file:
        mov ah, 3Ch
        xor cx, cx
        mov dx, file_name
        int 21h
        jc report
        mov [handle], ax
        mov cx, 1000
.line:  push cx
        mov ah, 40h
        mov bx, [handle]
        mov cx, file_line_end - file_line
        mov dx, file_line
        int 21h
        mov ah, 02h
        mov dl, '.'
        int 21h
        pop cx
        loop .line
        mov ah, 3Eh
        mov bx, [handle]
        int 21h

report: mov dl, '='
        mov ah, 02h
        int 21h
        mov si, buffer
.byte:  cmp si, di
        je .done
        lodsb
        mov ah, al
        mov cl, 4
        shr al, cl
        call digit
        mov al, ah
        and al, 0Fh
        call digit
        mov dl, ' '
        mov ah, 02h
        int 21h
        jmp .byte
.done:  mov dx, done
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

; Prints the hex digit AL (AH is kept).
digit:  push ax
        add al, '0'
        cmp al, '9'
        jbe .print
        add al, 7
.print: mov dl, al
        mov ah, 02h
        int 21h
        pop ax
        ret

done            db 'END', 13, 10, '$'
file_name       db 'OUT.TXT', 0
file_line       db 'A LINE OF THE FILE WRITTEN BY THE PROGRAM', 13, 10
file_line_end:
function        db 0
ways            db '6'
                dw poll6
                db 'A'
                dw line
                db 'B'
                dw status
                db 'C'
                dw flush
                db 'H'
                dw halting
                db 'S'
                dw shifts
                db 'E'
                dw one_word
                db 'W'
                dw write_file
                db 0
handle          dw 0
request         db 20, 0
                times 21 db 0
buffer          times 64 db 0
