! The entry of the 8086 MEMSIFT.COM. DOS enters at CS:0100h with
! CS = DS = ES = SS and SP near FFFEh. Every instruction here is the 8086's.
! The linker takes the module that defines _main first, so the entry is
! named so; the program's own entry is memsiftMain, reached by dosStart.
.text
export _main
_main:
	cld
! DOS does not clear the uninitialised data.
	mov	di,#__edata
	mov	cx,#__end
	sub	cx,di
	xor	al,al
	rep
	stosb
! The NMI masked before the first read of the image, so that a parity
! error there latches rather than halts. The model byte at F000:FFFEh
! names the class: PC FFh, XT FEh and FBh, PCjr FDh, Convertible F9h mask
! at A0h; the others, AT class, set bit 7 of the CMOS index at 70h and read
! 71h after it.
	push	ds
	mov	ax,#0xF000
	mov	ds,ax
	mov	al,[0xFFFE]
	pop	ds
	cmp	al,#0xFF
	je	maskPcXt
	cmp	al,#0xFE
	je	maskPcXt
	cmp	al,#0xFD
	je	maskPcXt
	cmp	al,#0xFB
	je	maskPcXt
	cmp	al,#0xF9
	je	maskPcXt
	mov	al,#0x80
	out	0x70,al
	in	al,0x71
	in	al,0x61
	jmp	masked
maskPcXt:
	xor	al,al
	out	0xA0,al
	in	al,0x62
masked:
! The check latches (bits 7 and 6) before the image check reads a word.
	and	al,#0xC0
	mov	[_entryLatches],al
	call	_dosStart
! dosStart returns only the exit code of an end the program left to it.
	mov	ah,#0x4C
	int	0x21

.bss
export _entryLatches
_entryLatches:
	.blkb	1
