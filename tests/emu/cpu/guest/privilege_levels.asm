; SPDX-License-Identifier: GPL-2.0-or-later
; Privilege levels on a 386 as a protected-mode kernel uses them. From real mode at 1000:0100 the
; program enters protected mode with flat 32-bit segments, loads TR and identity paging (the
; pages of linear 11000h-13FFFh user, every other page supervisor), then IRETs to ring 3. Ring 3
; calls INT 30h through a DPL-3 trap gate, a call gate with two parameters (its ring-0 routine
; returns with RET 8) and writes to a supervisor page; the page fault's ring-0 handler IRETs
; into virtual-8086 code (IOPL 3), whose INT 21h leaves to a ring-0 handler that IRETs back.
; The virtual-8086 code ends in a loop at 1000:2080. Results (written at ring 0) at linear
; 500h-5FFh; the virtual-8086 code's own at 1000:2F00; a fault handler leaves DEADh at 5F0h.
bits 16
org 0x100

%include "protected.inc"

CODE0   equ 0x08
DATA0   equ 0x10
CODE3   equ 0x1B
DATA3   equ 0x23
TSSSEL  equ 0x28
GATESEL equ 0x33
PAGEDIR equ 0x30000
PAGETAB equ 0x31000
STACK0  equ 0x15000
STACK3  equ 0x14000

start:
        enter_protected STACK0, TSSSEL
        ; One page table maps the first 4 MB onto itself.
        first_page_table PAGEDIR, PAGETAB
        mov     eax, 3
        mov     ecx, 1024
.fill:  stosd
        add     eax, 0x1000
        loop    .fill
        or      dword [PAGETAB + 0x11 * 4], 4
        or      dword [PAGETAB + 0x12 * 4], 4
        or      dword [PAGETAB + 0x13 * 4], 4
        enable_paging PAGEDIR
        push    dword DATA3
        push    dword STACK3
        push    dword 0x0002
        push    dword CODE3
        push    dword LIN(ring3)
        iretd

; INT 30h (trap gate, DPL 3): EAX to slot ECX, the caller's CS beside it.
int30:
        mov     [ss:0x500 + ecx * 4], eax
        mov     eax, [esp + 4]
        mov     [ss:0x540 + ecx * 4], eax
        iretd

; The call gate's routine: the two parameters, the caller's SS and CS, its own CS; their sum back.
gatefn:
        record_frame 8, 0x510, 12, 0x514, 20, 0x518, 4, 0x51C
        xor     eax, eax
        mov     ax, cs
        mov     [ss:0x520], eax
        mov     eax, [esp + 8]
        add     eax, [esp + 12]
        retf    8

; The page fault: its error code and CR2, then into virtual-8086 mode.
pfh:
        mov     eax, [esp]
        mov     [ss:0x524], eax
        mov     eax, cr2
        mov     [ss:0x528], eax
        push    dword 0                 ; GS
        push    dword 0                 ; FS
        push    dword 0x1000            ; DS
        push    dword 0x1000            ; ES
        push    dword 0x1000            ; SS
        push    dword 0x3800            ; SP
        push    dword 0x23002           ; VM, IOPL 3
        push    dword 0x1000            ; CS
        push    dword 0x2000            ; IP
        iretd

; INT 21h from virtual-8086 mode: AX, the flags image, DS now and DS in the frame; AX + 1 back.
v86h:
        mov     [ss:0x52C], eax
        mov     eax, [esp + 8]
        mov     [ss:0x530], eax
        xor     eax, eax
        mov     ax, ds
        mov     [ss:0x534], eax
        mov     eax, [esp + 24]
        mov     [ss:0x538], eax
        mov     eax, [ss:0x52C]
        inc     eax
        iretd

; Any other fault: the mark and the error code, then a halt.
faulth: unexpected_fault 1

        descriptor_table_registers

align 8
gdt:    flat_ring0_descriptors
        dw      0xFFFF, 0                       ; 18h: code, ring 3, flat 32-bit
        db      0, 0xFA, 0xCF, 0
        dw      0xFFFF, 0                       ; 20h: data, ring 3, flat
        db      0, 0xF2, 0xCF, 0
        dw      0x67, LIN(tss) & 0xFFFF         ; 28h: available 386 TSS
        db      (LIN(tss) >> 16) & 0xFF, 0x89, 0, LIN(tss) >> 24
        dw      LIN(gatefn) & 0xFFFF, CODE0     ; 30h: 386 call gate, DPL 3, two dwords
        db      2, 0xEC
        dw      LIN(gatefn) >> 16
gdt_end:

idt:
%assign vector 0
%rep 0x31
%if vector >= 10 && vector <= 13
        GATE    faulth, 0x8E
%elif vector == 14
        GATE    pfh, 0x8E
%elif vector == 0x21
        GATE    v86h, 0xEE
%elif vector == 0x30
        GATE    int30, 0xEF
%else
        dq      0
%endif
%assign vector vector + 1
%endrep
idt_end:

tss:    dd      0, STACK0, DATA0
        times   0x66 - ($ - tss) db 0
        dw      0x68

; Ring 3 (a user page).
        AT(0x1000)
ring3:
        mov     ax, DATA3
        mov     ds, ax
        mov     es, ax
        xor     ecx, ecx
        mov     eax, 0x11111111
        int     0x30
        push    dword 0x2222
        push    dword 0x3333
        call    GATESEL:0
        mov     ecx, 2
        int     0x30
        mov     eax, esp
        mov     ecx, 1
        int     0x30
        xor     eax, eax
        mov     ax, cs
        mov     ecx, 3
        int     0x30
        mov     dword [0x600], 0x12345678
        jmp     $

; Virtual-8086 code (a user page).
bits 16
        AT(0x2000)
v86code:
        mov     ax, 0x5A5A
        int     0x21
        mov     [0x2F00], ax
        jmp     v86spin
        AT(0x2080)
v86spin:
        jmp     v86spin
        AT(0x3000)
