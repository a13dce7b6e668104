; SPDX-License-Identifier: GPL-2.0-or-later
; A boot sector that runs the routines DOS programs use to find out what machine they are on, and
; halts with their answers at 0000:0500 (then AAh at 0000:0520 when all ran):
;   [0500] the colour 6845's cursor register 0Fh read back after writing 5Ah
;   [0501] the same at the monochrome ports 3B4h/3B5h
;   [0502] how often bit 7 of 3BAh (the Hercules retrace bit) changed over 4096 reads
;   [0503] [0504] IIR bits 6-7 at 2FAh and 3FAh after writing C7h to the FIFO control port
;   [0505] [0506] the scratch registers 2FFh and 3FFh read back after writing A5h
;   [0507] the game port 201h
;   [0508] INT 15h AH=88h: AH, [0509] the carry
;   [050A] INT 11h, [050C] INT 12h
;   [050E] the kilobytes a write/read probe finds every 16 KB from 64 KB up to B8000h
;   [0510] 01h when the name "EMMXXXX0" stands at the INT 67h segment:000Ah, [0511] the status
;          of INT 67h AH=40h, [0512] the page frame of AH=41h
;   [0514] PIT channel 0: first latched count less the second one, read back to back
;   [0516] [0518] loop rounds over two successive BIOS ticks
;   [051A] how often bit 4 of port 61h changed over 4096 reads
;   [051B] 01h when MUL left ZF set (a NEC V20 or V30)
;   [051C] the status word after FNINIT
;   [051E] BL after INT 10h AH=12h BL=10h, [051F] AL after INT 10h AX=1A00h
;   [0522] loop rounds until timer channel 2's OUT (port 62h bit 5) rises after 10 ms
        cpu 8086
        bits 16
        org 7C00h
%include "boot.inc"

R       equ 0500h

start:  boot_start
        mov byte [R + 20h], 0
        sti

        ; The 6845s: cursor low at 3D4h, then at 3B4h.
        mov dx, 3D4h
        call crtc
        mov [R], al
        mov dx, 3B4h
        call crtc
        mov [R + 1], al

        ; Hercules: bit 7 of 3BAh toggles with the retrace.
        mov dx, 3BAh
        mov ah, 80h
        call toggles
        mov [R + 2], bl

        ; 16550 FIFOs and the scratch registers.
        mov dx, 2FAh
        call uart
        mov [R + 3], al
        mov [R + 5], ah
        mov dx, 3FAh
        call uart
        mov [R + 4], al
        mov [R + 6], ah

        mov dx, 201h
        in al, dx
        mov [R + 7], al

        mov ah, 88h
        stc
        int 15h
        mov [R + 8], ah
        sbb al, al
        mov [R + 9], al
        int 11h
        mov [R + 0Ah], ax
        int 12h
        mov [R + 0Ch], ax

        ; Memory: each 16 KB from 64 KB on keeps a word written to it.
        mov dx, 1000h
.probe: mov es, dx
        mov bx, [es:0]
        mov word [es:0], 0A55Ah
        mov ax, [es:0]
        mov [es:0], bx
        cmp ax, 0A55Ah
        jne .probed
        add dx, 400h
        cmp dx, 0B800h
        jb .probe
.probed:
        mov cl, 6
        shr dx, cl
        mov [R + 0Eh], dx

        ; EMS: the driver's name, its status and its page frame.
        les di, [67h * 4]
        mov di, 0Ah
        mov si, emm
        mov cx, 8
        repe cmpsb
        jne .noems
        mov byte [R + 10h], 1
        mov ah, 40h
        int 67h
        mov [R + 11h], ah
        mov ah, 41h
        int 67h
        mov [R + 12h], bx
.noems:

        ; The timer: two latched reads back to back.
        cli
        xor al, al
        out 43h, al
        in al, 40h
        mov bl, al
        in al, 40h
        mov bh, al
        xor al, al
        out 43h, al
        in al, 40h
        mov ah, al
        in al, 40h
        xchg al, ah
        sub bx, ax
        mov [R + 14h], bx
        sti

        ; Calibration: rounds of a loop over one BIOS tick, twice.
        call rounds
        mov [R + 16h], cx
        call rounds
        mov [R + 18h], cx

        mov dx, 61h
        mov ah, 10h
        call toggles
        mov [R + 1Ah], bl

        ; NEC V20/V30: their MUL leaves ZF alone, Intel's clears it for a high half of 10h.
        xor al, al
        mov al, 40h
        mul al
        mov al, 0
        jnz .intel
        mov al, 1
.intel: mov [R + 1Bh], al

        ; The coprocessor: the status word after FNINIT.
        fninit
        mov word [R + 1Ch], 0FFFFh
        fnstsw [R + 1Ch]

        ; Timer channel 2 in mode 0 over 11932 counts (10 ms), gated on with the speaker off:
        ; loop rounds until its OUT rises at port 62h bit 5.
        in al, 61h
        and al, 0FCh
        inc ax
        out 61h, al
        mov al, 0B0h
        out 43h, al
        mov al, 9Ch
        out 42h, al
        mov al, 2Eh
        out 42h, al
        xor cx, cx
.poll:  inc cx
        in al, 62h
        test al, 20h
        jz .poll
        mov [R + 22h], cx

        mov ax, 1200h
        mov bl, 10h
        int 10h
        mov [R + 1Eh], bl
        mov ax, 1A00h
        int 10h
        mov [R + 1Fh], al

        mov byte [R + 20h], 0AAh
halt:   cli
        hlt
        jmp halt

; AL = register 0Fh of the 6845 at DX read back after writing 5Ah; the old value is put back.
crtc:   mov al, 0Fh
        out dx, al
        inc dx
        in al, dx
        mov ah, al
        mov al, 5Ah
        out dx, al
        in al, dx
        xchg al, ah
        out dx, al
        mov al, ah
        ret

; BL = how often the bits AH of port DX changed over 4096 reads.
toggles:
        xor bl, bl
        mov cx, 4096
        in al, dx
        and al, ah
        mov bh, al
.read:  in al, dx
        and al, ah
        cmp al, bh
        je .same
        inc bl
        mov bh, al
.same:  loop .read
        ret

; DX = the UART's FCR/IIR port: AL = IIR bits 6-7 after FCR = C7h; AH = the scratch register
; read back after writing A5h.
uart:   mov al, 0C7h
        out dx, al
        in al, dx
        and al, 0C0h
        mov bl, al
        xor al, al
        out dx, al
        add dx, 5
        mov al, 0A5h
        out dx, al
        in al, dx
        mov ah, al
        mov al, bl
        ret

; CX = rounds of a loop from one change of the tick count to the next.
rounds: mov bx, [046Ch]
.wait:  cmp bx, [046Ch]
        je .wait
        mov bx, [046Ch]
        xor cx, cx
.count: inc cx
        cmp bx, [046Ch]
        je .count
        ret

emm:    db "EMMXXXX0"

        times 510 - ($ - $$) db 0
        dw 0AA55h
