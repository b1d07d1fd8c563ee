! The entry of the 8086 MEMSIFT.COM. DOS enters at CS:0100h with
! CS = DS = ES = SS and SP near FFFEh. Every instruction here is the 8086's.
! The linker takes the module that defines _main first, so the entry is
! named so; the program's own entry is memsiftMain, reached by dosStart.
.text
! The image check covers the whole image, from its first byte.
export _check_start
_check_start:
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
! Before anything else runs: are the loaded bytes what the file holds?
	call	_imageCheck
! Then the data and stack the program is about to rely on.
	call	_dataCheck
	call	_dosStart
! dosStart returns only the exit code of an end the program left to it.
	mov	ah,#0x4C
	int	0x21

! The image check's helpers, in the bytes that run before it: they call
! nothing. They are the platform's operations of these names too.

! uint16_t currentCodeSegment(void)
export _currentCodeSegment
_currentCodeSegment:
	mov	ax,cs
	ret

! uint16_t peekWord(uint16_t segment, uint16_t offset)
export _peekWord
_peekWord:
	push	bp
	mov	bp,sp
	push	es
	mov	es,4[bp]
	mov	bx,6[bp]
	seg	es
	mov	ax,[bx]
	pop	es
	pop	bp
	ret

! void pokeWord(uint16_t segment, uint16_t offset, uint16_t value)
export _pokeWord
_pokeWord:
	push	bp
	mov	bp,sp
	push	es
	mov	es,4[bp]
	mov	bx,6[bp]
	mov	ax,8[bp]
	seg	es
	mov	[bx],ax
	pop	es
	pop	bp
	ret

! bool wordHoldsBoth(uint16_t offset, uint16_t* found, uint16_t* expected):
! the word at DS:offset written with 0000h and FFFFh, each read back, then
! put back, with the interrupts held; on the first value that does not
! hold, what it read and what was written.
export _wordHoldsBoth
_wordHoldsBoth:
	push	bp
	mov	bp,sp
	push	si
	push	di
	mov	bx,4[bp]
	pushf
	cli
	mov	si,[bx]
	mov	word [bx],#0
	mov	cx,[bx]
	mov	word [bx],#0xFFFF
	mov	dx,[bx]
	mov	[bx],si
	popf
	mov	bx,6[bp]
	mov	di,8[bp]
	xor	ax,ax
	test	cx,cx
	jz	lowHolds
	mov	[bx],cx
	mov	word [di],#0
	jmp	holdsDone
lowHolds:
	cmp	dx,#0xFFFF
	je	bothHold
	mov	[bx],dx
	mov	word [di],#0xFFFF
	jmp	holdsDone
bothHold:
	mov	ax,#1
holdsDone:
	pop	di
	pop	si
	pop	bp
	ret

! void addBlockWords(uint16_t* check, const uint16_t* words, uint16_t count):
! the count (at most 255) words of a block from its first, at positions 1
! to count, added to its checks: check[0] the sum of all, check[1 + b] of
! those whose position has bit b. The image check's inner loop, unrolled:
! the compiler's loop over the bits took eight times as long.
export _addBlockWords
_addBlockWords:
	push	bp
	mov	bp,sp
	push	si
	push	di
	mov	di,4[bp]
	mov	si,6[bp]
	mov	cx,8[bp]
	mov	dx,#1
	cld
	jcxz	blockAdded
addNext:
	lodsw
	xor	[di],ax
	test	dl,#0x01
	jz	addBit1
	xor	2[di],ax
addBit1:
	test	dl,#0x02
	jz	addBit2
	xor	4[di],ax
addBit2:
	test	dl,#0x04
	jz	addBit3
	xor	6[di],ax
addBit3:
	test	dl,#0x08
	jz	addBit4
	xor	8[di],ax
addBit4:
	test	dl,#0x10
	jz	addBit5
	xor	10[di],ax
addBit5:
	test	dl,#0x20
	jz	addBit6
	xor	12[di],ax
addBit6:
	test	dl,#0x40
	jz	addBit7
	xor	14[di],ax
addBit7:
	test	dl,#0x80
	jz	addBitsDone
	xor	16[di],ax
addBitsDone:
	inc	dx
	loop	addNext
blockAdded:
	pop	di
	pop	si
	pop	bp
	ret

! void continueInRepairedCopy(uint16_t target, uint16_t damaged, uint16_t
! repaired): copies CS:0000..FFFEh to target, sets the damaged word right in
! the copy, moves DS, ES and SS by the same displacement and goes on in the
! copy; offsets are unchanged, so the near return addresses on the (copied)
! stack stay valid. An indirect far jump rather than a far return: the same
! on any processor. The relocation's move too (machine86.c).
export _continueInRepairedCopy
_continueInRepairedCopy:
	push	bp
	mov	bp,sp
	push	si
	push	di
	mov	ax,4[bp]
	push	ds
	push	cs
	pop	ds
	mov	es,ax
	xor	si,si
	xor	di,di
	mov	cx,#0xFFFF
	cld
	rep
	movsb
	pop	ds
	mov	di,6[bp]
	mov	cx,8[bp]
	seg	es
	mov	[di],cx
	mov	bx,ax
	mov	ax,cs
	sub	bx,ax
	mov	ax,ds
	add	ax,bx
	mov	ds,ax
	mov	es,ax
	mov	ax,ss
	add	ax,bx
	mov	ss,ax
	push	4[bp]
	mov	ax,#repairedArrived
	push	ax
	mov	bx,sp
	seg	ss
	jmpi	far [bx]
repairedArrived:
	add	sp,#4
	pop	di
	pop	si
	pop	bp
	ret

! _entryLatches, with the image check's result, is the last uninitialised
! data (link_com.cmake).
