; SPDX-License-Identifier: GPL-2.0-or-later
; A boot sector that checks the emulated BIOS's services from the guest side and halts with a
; result code at 0000:0500 (AAh: every check passed; EEh: the check numbered at 0000:0501
; failed). The test image holds in the first four bytes of every sector other than the boot
; sector its cylinder, head, sector number and 5Ah.
        cpu 8086
        bits 16
        org 7C00h
%include "boot.inc"

RESULT  equ 0500h
STEP    equ 0501h
TICKS   equ 0502h
BUFFER  equ 1000h

%macro  step 1
        mov byte [STEP], %1
%endmacro

; Jumps to fail when the condition holds (the 8086 has only short conditional jumps).
%macro  failif 1
        j%-1 %%ok
        jmp fail
%%ok:
%endmacro

start:  boot_start
        sti
        mov byte [RESULT], 0

        ; INT 11h: a floppy drive, 80x25 colour.
        step 1
        int 11h
        and ax, 0031h
        cmp ax, 0021h
        failif ne
        ; INT 12h: 640 KB.
        step 2
        int 12h
        cmp ax, 640
        failif ne

        ; INT 10h: mode 3 and its state.
        step 3
        mov ax, 0003h
        int 10h
        mov ah, 0Fh
        int 10h
        cmp ax, 5003h
        failif ne
        ; Cursor to row 5, column 10 and back.
        step 4
        mov ah, 02h
        xor bh, bh
        mov dx, 050Ah
        int 10h
        mov ah, 03h
        int 10h
        cmp dx, 050Ah
        failif ne
        ; Teletype: the character lands at the cursor, which moves on.
        step 5
        mov ax, 0E41h
        int 10h
        mov ah, 03h
        int 10h
        cmp dx, 050Bh
        failif ne
        push es
        mov ax, 0B800h
        mov es, ax
        cmp byte [es:(5 * 80 + 10) * 2], 'A'
        pop es
        failif ne
        ; Scrolling: a character written on row 1 moves to row 0.
        step 6
        mov ah, 02h
        mov dx, 0100h
        int 10h
        mov ax, 0958h
        mov bx, 001Eh
        mov cx, 1
        int 10h
        mov ax, 0601h
        mov bh, 07h
        xor cx, cx
        mov dx, 184Fh
        int 10h
        push es
        mov ax, 0B800h
        mov es, ax
        cmp word [es:0], 1E58h
        pop es
        failif ne

        ; INT 13h: whole tracks of cylinders 0-2 on both heads, one call each.
        step 7
        xor di, di              ; DI: cylinder * 2 + head
.track: mov ax, 0209h
        mov bx, BUFFER
        mov cx, di
        shr cx, 1
        mov ch, cl
        mov cl, 1
        mov dx, di
        and dx, 1
        mov dh, dl
        xor dl, dl
        int 13h
        failif c
        cmp ax, 0009h
        failif ne
        ; Sector s of the track at BUFFER + (s - 1) * 512; the boot sector has no marker.
        mov si, BUFFER
        mov bl, 1
.sector:
        or di, di
        jnz .marked
        cmp bl, 1
        je .next
.marked:
        cmp [si], ch
        failif ne
        cmp [si + 1], dh
        failif ne
        cmp [si + 2], bl
        failif ne
        cmp byte [si + 3], 5Ah
        failif ne
.next:  add si, 512
        inc bl
        cmp bl, 10
        jne .sector
        inc di
        cmp di, 6
        jne .track
        ; A read does not leave its track: two sectors from sector 9 give one and "sector not
        ; found" (04h).
        step 8
        mov ax, 0202h
        mov bx, BUFFER
        mov cx, 0109h
        mov dx, 0100h
        int 13h
        failif nc
        cmp ax, 0401h
        failif ne
        ; The second drive is empty: "not ready" (80h).
        step 9
        mov ax, 0201h
        mov bx, BUFFER
        mov cx, 0001h
        mov dx, 0001h
        int 13h
        failif nc
        cmp ah, 80h
        failif ne

        ; INT 16h: no key waits, no shift key is down.
        step 10
        mov ah, 01h
        int 16h
        failif nz
        mov ah, 02h
        int 16h
        test al, 0Fh
        failif nz

        ; INT 1Ah: the tick count advances.
        step 11
        xor ah, ah
        int 1Ah
        mov [TICKS], dx
.wait:  xor ah, ah
        int 1Ah
        cmp dx, [TICKS]
        je .wait

        mov byte [RESULT], 0AAh
        jmp halt
fail:   mov byte [RESULT], 0EEh
halt:   cli
        hlt
        jmp halt

        times 510 - ($ - $$) db 0
        dw 0AA55h
