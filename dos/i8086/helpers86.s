! The 8086 MEMSIFT.COM's few operations that C cannot express: interrupts
! with a register record, far memory, ports, the processor's registers,
! the pattern passes, the benchmark and the prefetch probe (the word
! accesses, the code segment and the move into a copy of the image are
! start.s's, which the image check uses before anything else runs). bcc's convention: arguments from [bp+4], result in AX (DX:AX for
! 32 bits), BP, SI and DI kept; ES is kept too.
.text

! void callInterrupt(void (*stub)(void), Registers* r): the registers from
! the record (ax 0, bx 2, cx 4, dx 6, si 8, di 10, ds 12, es 14), the stub
! (an INT n and a RET), then the registers and the flags (16) back into it.
export _callInterrupt
_callInterrupt:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	es
	push	ds
	mov	bx,6[bp]
	push	bx
	mov	ax,4[bp]
	mov	[stubTarget],ax
	mov	ax,14[bx]
	mov	es,ax
	push	word 12[bx]
	mov	ax,[bx]
	mov	cx,4[bx]
	mov	dx,6[bx]
	mov	si,8[bx]
	mov	di,10[bx]
	mov	bx,2[bx]
	pop	ds
	seg	ss
	call	[stubTarget]
	pushf
	push	bx
	push	ds
	push	ss
	pop	ds
	mov	bx,sp
	mov	bx,6[bx]
	mov	[bx],ax
	mov	4[bx],cx
	mov	6[bx],dx
	mov	8[bx],si
	mov	10[bx],di
	pop	ax
	mov	12[bx],ax
	mov	ax,es
	mov	14[bx],ax
	pop	ax
	mov	2[bx],ax
	pop	ax
	mov	16[bx],ax
	pop	bx
	pop	ds
	pop	es
	pop	di
	pop	si
	pop	bp
	ret

! The interrupts the program calls. Some firmware destroys BP in INT 10h
! (scrolls); every stub keeps it. The STC ones leave the carry set for a
! firmware that does not know the function and returns the caller's flags.
export _int10
_int10:
	push	bp
	int	0x10
	pop	bp
	ret
export _int14
_int14:
	push	bp
	int	0x14
	pop	bp
	ret
export _int15Carry
_int15Carry:
	push	bp
	stc
	int	0x15
	pop	bp
	ret
export _int16
_int16:
	push	bp
	int	0x16
	pop	bp
	ret
export _int17
_int17:
	push	bp
	int	0x17
	pop	bp
	ret
export _int1A
_int1A:
	push	bp
	int	0x1A
	pop	bp
	ret
export _int1ACarry
_int1ACarry:
	push	bp
	stc
	int	0x1A
	pop	bp
	ret
export _int21
_int21:
	push	bp
	int	0x21
	pop	bp
	ret
export _int67
_int67:
	push	bp
	int	0x67
	pop	bp
	ret
export _intF1
_intF1:
	push	bp
	int	0xF1
	pop	bp
	ret

! uint8_t peekByte(uint16_t segment, uint16_t offset)
export _peekByte
_peekByte:
	push	bp
	mov	bp,sp
	push	es
	mov	es,4[bp]
	mov	bx,6[bp]
	seg	es
	mov	al,[bx]
	xor	ah,ah
	pop	es
	pop	bp
	ret

! void pokeByte(uint16_t segment, uint16_t offset, uint8_t value)
export _pokeByte
_pokeByte:
	push	bp
	mov	bp,sp
	push	es
	mov	es,4[bp]
	mov	bx,6[bp]
	mov	al,8[bp]
	seg	es
	mov	[bx],al
	pop	es
	pop	bp
	ret

! void biosTeletype(uint8_t character, uint8_t page, uint8_t colour): INT 10h
! AH=0Eh without the register record; the screen's every character comes
! this way. SI, DI and BP kept: some firmware's scroll loses them.
export _biosTeletype
_biosTeletype:
	push	bp
	mov	bp,sp
	push	si
	push	di
	mov	al,4[bp]
	mov	bh,6[bp]
	mov	bl,8[bp]
	mov	ah,#0x0E
	push	bp
	int	0x10
	pop	bp
	pop	di
	pop	si
	pop	bp
	ret

! uint16_t fillPattern(const PatternSpan* span): segment 0, offset 2,
! words 4, seed 6, complement 8. Each word the chain word XOR the
! complement; the next chain word is (word x 0E5Dh) rotated left by one.
export _fillPattern
_fillPattern:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	es
	mov	bx,4[bp]
	mov	es,[bx]
	mov	di,2[bx]
	mov	cx,4[bx]
	mov	si,8[bx]
	mov	ax,6[bx]
	jcxz	fillDone
! The ADD last: the flags at the loop's head are all defined ones, which
! the emulated processor's native run of this loop gives back.
fillNext:
	mov	bx,ax
	xor	bx,si
	seg	es
	mov	[di],bx
	mov	bx,#0x0E5D
	mul	bx
	rol	ax,#1
	add	di,#2
	loop	fillNext
fillDone:
	pop	es
	pop	di
	pop	si
	pop	bp
	ret

! void comparePatternInto(const PatternSpan* span, PatternComparison* out):
! out differs 0, offset 2, found 4, expected 6, nextSeed 8 (words).
export _comparePatternInto
_comparePatternInto:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	es
	mov	bx,4[bp]
	mov	es,[bx]
	mov	di,2[bx]
	mov	cx,4[bx]
	mov	si,8[bx]
	mov	ax,6[bx]
	jcxz	compareSame
compareNext:
	mov	bx,ax
	xor	bx,si
	seg	es
	mov	dx,[di]
	cmp	dx,bx
	jne	compareDiffers
	mov	bx,#0x0E5D
	mul	bx
	rol	ax,#1
	add	di,#2
	loop	compareNext
compareSame:
	mov	bx,6[bp]
	mov	word [bx],#0
	mov	word 2[bx],#0
	mov	word 4[bx],#0
	mov	word 6[bx],#0
	mov	8[bx],ax
	jmp	compareDone
compareDiffers:
	mov	ax,bx
	mov	bx,6[bp]
	mov	word [bx],#1
	mov	2[bx],di
	mov	4[bx],dx
	mov	6[bx],ax
	mov	word 8[bx],#0
compareDone:
	pop	es
	pop	di
	pop	si
	pop	bp
	ret

! bool imageWordsHold(uint16_t from, uint16_t to, WordMismatch* first):
! offset 0, found 2, expected 4. DS is from for the loop: no handler of the
! program's runs meanwhile. Both of the loop's ways out lead to its end,
! the flags telling which (ZF set: every word held). Then every word is
! compared once more, for a write that changed an earlier one: all below
! the stack area (FA00h), and from SP up, the frames in use; what lies
! between changes under every interrupt.
export _imageWordsHold
_imageWordsHold:
	push	bp
	mov	bp,sp
	push	si
	push	ds
	push	es
	mov	es,6[bp]
	mov	ds,4[bp]
	xor	si,si
holdNext:
	mov	ax,[si]
	not	ax
	seg	es
	mov	[si],ax
	seg	es
	mov	dx,[si]
	cmp	dx,ax
	jne	holdOut
	not	ax
	seg	es
	mov	[si],ax
	seg	es
	mov	dx,[si]
	cmp	dx,ax
	jne	holdOut
	add	si,#2
	cmp	si,#-2
	jne	holdNext
holdOut:
	jne	holdDone
	xor	si,si
	mov	cx,#0xFA00
sameNext:
	mov	ax,[si]
	seg	es
	mov	dx,[si]
	cmp	dx,ax
	jne	holdDone
	add	si,#2
	cmp	si,cx
	jne	sameNext
	cmp	cx,#-2
	je	holdDone
	mov	si,sp
	mov	cx,#-2
	jmp	sameNext
holdDone:
	pop	es
	pop	ds
	jne	holdFails
	mov	ax,#1
	pop	si
	pop	bp
	ret
holdFails:
	mov	bx,8[bp]
	mov	[bx],si
	mov	2[bx],dx
	mov	4[bx],ax
	xor	ax,ax
	pop	si
	pop	bp
	ret

! bool marchStep(const MarchSpan* span, WordMismatch* first): segment 0,
! offset 2, words 4, expected 6, value 8, flags 10 (1 down, 2 read, 4
! write). A read (and a read then write) runs word by word, the found word
! in AX from its one read; a write alone is a string store.
export _marchStep
_marchStep:
	push	bp
	mov	bp,sp
	push	si
	push	di
	push	es
	mov	bx,4[bp]
	mov	es,[bx]
	mov	di,2[bx]
	mov	cx,4[bx]
	mov	si,10[bx]
	mov	dx,8[bx]
	mov	bx,6[bx]
	jcxz	marchHeld
	test	si,#1
	jz	marchUpward
	mov	ax,cx
	dec	ax
	shl	ax,#1
	add	di,ax
	std
	test	si,#2
	jz	marchFill
	test	si,#4
	jz	marchReadDown
marchBothDown:
	seg	es
	mov	ax,[di]
	cmp	ax,bx
	jne	marchDiffers
	seg	es
	mov	[di],dx
	sub	di,#2
	loop	marchBothDown
	jmp	marchHeld
marchReadDown:
	seg	es
	mov	ax,[di]
	cmp	ax,bx
	jne	marchDiffers
	sub	di,#2
	loop	marchReadDown
	jmp	marchHeld
marchUpward:
	cld
	test	si,#2
	jz	marchFill
	test	si,#4
	jz	marchReadUp
marchBothUp:
	seg	es
	mov	ax,[di]
	cmp	ax,bx
	jne	marchDiffers
	seg	es
	mov	[di],dx
	add	di,#2
	loop	marchBothUp
	jmp	marchHeld
marchReadUp:
	seg	es
	mov	ax,[di]
	cmp	ax,bx
	jne	marchDiffers
	add	di,#2
	loop	marchReadUp
	jmp	marchHeld
marchFill:
	test	si,#4
	jz	marchHeld
	mov	ax,dx
	rep
	stosw
marchHeld:
	cld
	mov	ax,#1
	jmp	marchOut
marchDiffers:
	cld
	mov	si,6[bp]
	mov	[si],di
	mov	2[si],ax
	mov	4[si],bx
	xor	ax,ax
marchOut:
	pop	es
	pop	di
	pop	si
	pop	bp
	ret

! uint8_t inPort(uint16_t port); void outPort(uint16_t port, uint8_t value)
export _inPort
_inPort:
	push	bp
	mov	bp,sp
	mov	dx,4[bp]
	in	al,dx
	xor	ah,ah
	pop	bp
	ret
export _outPort
_outPort:
	push	bp
	mov	bp,sp
	mov	dx,4[bp]
	mov	al,6[bp]
	out	dx,al
	pop	bp
	ret

! JMP SHORT $+2, twice.
export _ioDelay
_ioDelay:
	jmp	delay1
delay1:
	jmp	delay2
delay2:
	ret

export _disableInterrupts
_disableInterrupts:
	cli
	ret
export _enableInterrupts
_enableInterrupts:
	sti
	ret

export _currentDataSegment
_currentDataSegment:
	mov	ax,ds
	ret
export _currentStackSegment
_currentStackSegment:
	mov	ax,ss
	ret
! The stack pointer as the caller has it, the return address gone.
export _currentStackPointer
_currentStackPointer:
	mov	ax,sp
	add	ax,#2
	ret

! uint16_t runPrefetchProbe(void): REP STOSB writes 90h backwards over the
! bytes 6, 5 and 4 after itself. Byte 5 (INC CX) still runs if the queue
! already held it: CX 1 on a 6-byte queue, 0 on a 4-byte one.
export _runPrefetchProbe
_runPrefetchProbe:
	push	di
	push	es
	push	cs
	pop	es
	std
	mov	cx,#3
	mov	di,#probeLast
	mov	al,#0x90
	rep
	stosb
	nop
	nop
	nop
	nop
	inc	cx
probeLast:
	nop
	cld
	mov	ax,cx
	pop	es
	pop	di
	ret

! void spendInstructions(InstructionMix mix, uint16_t count): count passes
! of the survey benchmark, the one mix there is.
export _spendInstructions
_spendInstructions:
	push	bp
	mov	bp,sp
	mov	ax,6[bp]
	test	ax,ax
	jz	benchmarkDone
	mov	[benchmarkCounter],ax
benchmarkPass:
	mov	ax,[benchmarkOperand]
	xor	dx,dx
	imul	word [benchmarkOperand]
	idiv	word [benchmarkOperand]
	mov	cl,#15
	rol	ax,cl
	dec	word [benchmarkCounter]
	jnz	benchmarkPass
benchmarkDone:
	pop	bp
	ret

! JMP FFFF:0000, the processor's reset entry.
export _jumpToResetEntry
_jumpToResetEntry:
	jmpi	0,0xFFFF

	.comm	stubTarget,2
	.comm	benchmarkCounter,2
.data
benchmarkOperand:
	.word	0x434C
