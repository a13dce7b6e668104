; SPDX-License-Identifier: GPL-2.0-or-later
; Hardware task switching on a 386 with paging on. From real mode at 1000:0100 the program
; enters protected mode, loads TR with its first task (T0) and turns on identity paging, then:
;   T0 (32-bit, ring 0)  --JMP to a TSS-->                 T32 (32-bit, ring 0)
;   T32                  --CALL through a task gate-->     T16 (286 TSS, 16-bit code, ring 3)
;   T16                  --INT 40h through a task gate-->  TV (386 TSS with VM set: V86 code)
; TV's TSS names a data segment as its LDT, so the switch into it completes with a null LDTR and
; #TS(TV) is taken at its first instruction (a ring-0 handler in TV records it and returns to
; the V86 code). TV leaves by INT 21h, whose ring-0 handler sets NT and IRETs back to T16; T16
; IRETs back to T32, which JMPs back to T0, which ends in a loop at 1000:3800.
; T0 and TV run on a page directory that maps linear 4A000h onto itself, T32 on a second one
; that maps it onto physical 4B000h; T16, whose 286 TSS leaves CR3 alone, runs on T32's and,
; after TV returns, on TV's.
; Every task writes its observations at linear 500h-5FFh; an unexpected fault leaves DEADh at
; 5F0h with the top two stack dwords at 5F4h and 5F8h.
bits 16
org 0x100

%include "protected.inc"

CODE0   equ 0x08
DATA0   equ 0x10
CODE16  equ 0x1B                        ; 16-bit code, ring 3, based at 10000h
DATA3   equ 0x23
TSS0    equ 0x28
TSSA    equ 0x30                        ; T32
TSSB    equ 0x38                        ; T16
TSSC    equ 0x40                        ; TV
GATEB   equ 0x48                        ; task gate to T16
PAGEDIR equ 0x30000
PAGETAB equ 0x31000
PAGEDIR2 equ 0x32000
PAGETAB2 equ 0x33000
; Linear 4A000h shares its TLB set (linear bits 12-16) with no other page the program touches,
; so that a translation kept from the other page directory would be read back.
PLAIN   equ 0x4A000                     ; holds 1111h; its page in the second directory: 4B000h
REMAP   equ 0x4B000                     ; holds 2222h

start:
        enter_protected 0x15000, TSS0
        ; The first megabyte mapped onto itself, user pages.
        first_page_table PAGEDIR, PAGETAB
        mov     edi, PAGETAB
        mov     eax, 7
        mov     ecx, 256
.fill:  stosd
        add     eax, 0x1000
        loop    .fill
        ; The second directory: the same, except linear 4A000h on physical 4B000h.
        mov     esi, PAGEDIR
        mov     edi, PAGEDIR2
        mov     ecx, 0x800
        rep     movsd
        mov     dword [PAGEDIR2], PAGETAB2 | 7
        mov     dword [PAGETAB2 + (PLAIN >> 12) * 4], REMAP | 7
        mov     dword [PLAIN], 0x1111
        mov     dword [REMAP], 0x2222
        enable_paging PAGEDIR
        mov     eax, [PLAIN]
        mov     [0x5C0], eax
        mov     eax, 0xA0A0A0A0
        cmp     eax, eax                        ; flags with every bit defined
        jmp     TSSA:0
t0back:
        ; T0 again, from T32's JMP: its registers from its own TSS.
        mov     [0x5D0], eax
        str     ax
        movzx   eax, ax
        mov     [0x5D4], eax
        pushfd
        pop     dword [0x5D8]
        movzx   eax, byte [LIN(gdt) + TSSA + 5]
        mov     [0x5DC], eax
        movzx   eax, byte [LIN(gdt) + TSS0 + 5]
        mov     [0x5E0], eax
        mov     eax, [PLAIN]
        mov     [0x5C4], eax
        jmp     done

; #TS, taken in TV (from virtual-8086 mode: DS is null here, the frame holds VM).
tsh:
        push    eax
        record_frame 4, 0x580, 8, 0x584, 12, 0x588, 16, 0x58C
        xor     eax, eax
        sldt    ax
        mov     [ss:0x590], eax
        str     ax
        mov     [ss:0x594], eax
        mov     eax, cr3
        mov     [ss:0x598], eax
        xor     eax, eax
        mov     ax, ds
        mov     [ss:0x59C], eax
        pop     eax
        add     esp, 4
        iretd

; INT 21h from TV's virtual-8086 code: back to the task that TV's back link names.
v86exit:
        mov     [ss:0x5B0], eax
        mov     eax, [esp + 8]
        mov     [ss:0x5B4], eax
        pushfd
        pop     eax
        mov     [ss:0x5B8], eax
        or      eax, 0x4000
        push    eax
        popfd
        iretd

; Any other fault.
faulth: unexpected_fault 2

        descriptor_table_registers

%macro TSSDESC 3                        ; base, limit, access
        dw      %2, (%1) & 0xFFFF
        db      ((%1) >> 16) & 0xFF, %3, 0, (%1) >> 24
%endmacro

align 8
gdt:    flat_ring0_descriptors
        dw      0xFFFF, 0                       ; 18h: code, ring 3, 16-bit, base 10000h
        db      1, 0xFA, 0x00, 0
        dw      0xFFFF, 0                       ; 20h: data, ring 3, flat
        db      0, 0xF2, 0xCF, 0
        TSSDESC LIN(tss0), 0x67, 0x89           ; 28h: T0, 386 TSS
        TSSDESC LIN(tssa), 0x67, 0x89           ; 30h: T32, 386 TSS
        TSSDESC LIN(tssb), 0x2B, 0x81           ; 38h: T16, 286 TSS
        TSSDESC LIN(tssc), 0x67, 0x89           ; 40h: TV, 386 TSS
        dw      0, TSSB                         ; 48h: task gate to T16
        db      0, 0x85
        dw      0
gdt_end:

idt:
%assign vector 0
%rep 0x41
%if vector == 10
        GATE    tsh, 0x8E
%elif vector < 15
        GATE    faulth, 0x8E
%elif vector == 0x21
        GATE    v86exit, 0xEE
%elif vector == 0x40
        dw      0, TSSC                         ; task gate to TV, DPL 3
        db      0, 0xE5
        dw      0
%else
        dq      0
%endif
%assign vector vector + 1
%endrep
idt_end:

; ---- Task-state segments (the initial images) ----
        AT(0x1000)
tss0:   dd      0, 0x15000, DATA0, 0, 0, 0, 0
        dd      PAGEDIR                         ; CR3: the state save leaves it alone
        times   0x66 - ($ - tss0) db 0
        dw      0x68

        AT(0x1080)
tssa:   dd      0x5A5A                          ; back link: a JMP writes none
        dd      0x16000, DATA0, 0, 0, 0, 0
        dd      PAGEDIR2, LIN(t32), 0x0002
        dd      0x32323232, 0, 0, 0, 0x16000, 0, 0, 0   ; EAX-EDI
        dd      DATA0, CODE0, DATA0, DATA0, DATA0, DATA0    ; ES, CS, SS, DS, FS, GS
        dd      0
        dw      0, 0x68

        AT(0x1100)
tssb:   dw      0, 0x7800, DATA0, 0, 0, 0, 0    ; back link, SP0:SS0 for faults at ring 3
        dw      t16, 0x0002                     ; IP, FLAGS
        dw      0x1616, 0, 0, 0, 0x7000, 0, 0x5151, 0   ; AX-DI
        dw      DATA3, CODE16, DATA3, DATA3     ; ES, CS, SS, DS
        dw      0                               ; LDT

        AT(0x1180)
tssc:   dd      0, 0x17000, DATA0, 0, 0, 0, 0   ; back link, ESP0:SS0 for its ring-0 handlers
        dd      PAGEDIR, v86code, 0x23002      ; CR3, EIP, EFLAGS: VM, IOPL 3
        dd      0x8686, 0, 0, 0, 0x9000, 0, 0, 0        ; EAX-EDI
        dd      0, 0x1000, 0, 0, 0, 0           ; ES, CS, SS, DS, FS, GS (virtual-8086)
        dd      DATA0                           ; LDT: a data segment, which does not load
        dw      0, 0x68

; ---- T32 ----
        AT(0x2000)
t32:
        mov     [0x500], eax
        str     ax
        movzx   eax, ax
        mov     [0x504], eax
        pushfd
        pop     dword [0x508]
        mov     eax, [LIN(tssa)]
        mov     [0x50C], eax
        movzx   eax, byte [LIN(gdt) + TSS0 + 5]
        mov     [0x510], eax
        movzx   eax, byte [LIN(gdt) + TSSA + 5]
        mov     [0x514], eax
        mov     eax, cr0
        and     eax, 0x80000009
        mov     [0x518], eax
        mov     eax, [PLAIN]
        mov     [0x51C], eax
        clts
        mov     ebx, 0xB0B0B0B0
        cmp     ebx, ebx
        call    GATEB:0
        ; Back from T16's IRET.
        mov     [0x520], ebx
        pushfd
        pop     dword [0x524]
        movzx   eax, byte [LIN(gdt) + TSSB + 5]
        mov     [0x528], eax
        movzx   eax, byte [LIN(gdt) + TSSA + 5]
        mov     [0x52C], eax
        mov     eax, cr0
        and     eax, 8
        mov     [0x530], eax
        movzx   eax, word [LIN(tssb)]
        mov     [0x534], eax
        movzx   eax, word [LIN(tssb) + 0x10]
        mov     [0x538], eax
        mov     eax, cr3
        mov     [0x53C], eax
        mov     eax, [PLAIN]
        mov     [0x540], eax
        jmp     TSS0:0

; ---- T16: 16-bit code at ring 3, DS flat ----
bits 16
        AT(0x2800)
t16:
        mov     [dword 0x550], ax
        mov     [dword 0x552], si
        mov     ax, [dword LIN(tssb)]
        mov     [dword 0x554], ax
        ; A 286 TSS leaves ones in the upper halves of the general registers, and this task's
        ; stack segment is a 32-bit one: keep ESP within the segment's first 64 KB.
        mov     [dword 0x560], esp
        movzx   esp, sp
        pushf
        pop     word [dword 0x556]
        mov     ax, fs
        mov     [dword 0x558], ax
        mov     ax, gs
        mov     [dword 0x55A], ax
        mov     al, [dword LIN(gdt) + TSSA + 5]
        mov     [dword 0x55C], al
        mov     al, [dword LIN(gdt) + TSSB + 5]
        mov     [dword 0x55D], al
        mov     ax, [dword PLAIN]
        mov     [dword 0x564], ax
        mov     bx, 0x1BB1
        jmp     t16int
        AT(0x2900)
t16int:
        int     0x40
        ; Back from TV: T16's registers from its 286 TSS, CR3 as TV left it.
        mov     [dword 0x566], bx
        movzx   esp, sp
        pushf
        pop     word [dword 0x568]
        mov     ax, [dword PLAIN]
        mov     [dword 0x56A], ax
        mov     al, [dword LIN(gdt) + TSSC + 5]
        mov     [dword 0x56C], al
        mov     al, [dword LIN(gdt) + TSSB + 5]
        mov     [dword 0x56D], al
        mov     ax, [dword LIN(tssc)]
        mov     [dword 0x56E], ax
        mov     eax, [dword LIN(tssc) + 0x24]
        mov     [dword 0x570], eax
        iret

; ---- TV: virtual-8086 code at 1000:3000, DS = 0 ----
        AT(0x3000)
v86code:
        inc     word [0x5A0]
        mov     [0x5A2], ax
        pushf
        pop     word [0x5A4]
        mov     ax, PLAIN >> 4
        mov     es, ax
        mov     ax, [es:0]
        mov     [0x5A6], ax
        mov     ax, 0x5A5A
        int     0x21
        jmp     $

; ---- T0's closing loop ----
bits 32
        AT(0x3800)
done:
        jmp     done
        AT(0x3900)
