/* The platform operations the program relies on: PC firmware (BIOS), DOS,
 * the expanded-memory manager, I/O ports and processor facilities.
 *
 * This is the program's only door to the machine. Every operation carries
 * exactly what the caller passes and relies on; the comment names the
 * register-level call a DOS build makes. Results come back as values. */
#ifndef MEMSIFT_MACHINE_MACHINE_H
#define MEMSIFT_MACHINE_MACHINE_H

#include "machine/portable.h"

typedef struct FarPointer {
    uint16_t segment;
    uint16_t offset;
} FarPointer;

/* ---------------------------------------------------------------- DOS */

/* INT 21h AH=35h AL=vector -> ES:BX. The handler's address as DOS reports it. */
FarPointer dosGetVector(uint8_t vector);

/* INT 21h AH=4Ch AL=code. Ends the program. */
MEMSIFT_NORETURN void dosExit(uint8_t code);

/* ---------------------------------------------------------------- BIOS video (INT 10h) */

typedef struct VideoState {
    uint8_t mode;    /* AL */
    uint8_t columns; /* AH */
    uint8_t page;    /* BH, the active display page */
} VideoState;

typedef struct CursorState {
    uint16_t shape; /* CH start scan line (high byte), CL end scan line (low byte) */
    uint8_t row;    /* DH */
    uint8_t column; /* DL */
} CursorState;

/* AH=00h AL=mode. The display switches to the mode and is blanked. */
void biosSetVideoMode(uint8_t mode);
/* AH=01h CX=shape (CH start, CL end). Bit 4 of the start line (1000h) hides the cursor. */
void biosSetCursorShape(uint16_t shape);
/* AH=02h BH=page DH=row DL=column. */
void biosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column);
/* AH=03h BH=page -> CX shape, DX position. */
CursorState biosReadCursor(uint8_t page);
/* AH=05h AL=page. That page is shown. */
void biosSelectDisplayPage(uint8_t page);
/* AH=06h AL=0 (blank the window) BH=attribute CH,CL=top row,left column DH,DL=bottom row,right column. */
void biosBlankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
/* AH=0Eh AL=character BH=page BL=foreground colour (graphics modes only).
 * BEL beeps, BS/CR/LF move the cursor, LF and wrap scroll at row 24; other
 * characters keep the cell's attribute. */
void biosTeletype(uint8_t character, uint8_t page, uint8_t colour);
/* AH=0Fh -> AL mode, AH columns, BH active page. */
VideoState biosGetVideoState(void);

/* ---------------------------------------------------------------- BIOS keyboard (INT 16h) */

typedef struct KeyPress {
    uint8_t scanCode;  /* AH */
    uint8_t character; /* AL, 0 for keys without a character code */
} KeyPress;

typedef struct KeyStatus {
    bool waiting; /* ZF clear: a key waits */
    KeyPress key; /* the waiting key, left in the buffer */
} KeyStatus;

/* AH=00h -> AX. Waits for a key and removes it from the buffer. */
KeyPress biosReadKey(void);
/* AH=01h -> ZF, AX. Never waits; the key stays in the buffer. */
KeyStatus biosKeyStatus(void);

/* ---------------------------------------------------------------- BIOS serial, printer, timer */

/* INT 14h AH=01h AL=character DX=port (0 or 1) -> AH line status; bit 7 = time-out. */
uint8_t biosSerialSend(uint8_t unit, uint8_t character);
/* INT 17h AH=00h AL=character DX=port (0 or 1) -> AH printer status; exactly 01h = time-out. */
uint8_t biosPrinterSend(uint8_t unit, uint8_t character);
/* INT 1Ah AH=00h -> CX:DX ticks since midnight, about 18.2 a second. */
uint32_t biosTickCount(void);
/* INT 1Ah AH=01h CX:DX=ticks. Sets the count DOS takes its time of day from. */
void biosSetTickCount(uint32_t ticks);

typedef struct ClockTime {
    bool present;    /* CF clear: the firmware has a real-time clock and it runs */
    uint8_t hours;   /* CH, BCD */
    uint8_t minutes; /* CL, BCD */
    uint8_t seconds; /* DH, BCD */
} ClockTime;
/* INT 1Ah AH=02h (AT firmware) -> CH:CL:DH. A PC or XT firmware has no
 * such function and leaves CF as the caller set it (set). */
ClockTime biosReadRealTimeClock(void);

/* ---------------------------------------------------------------- BIOS extended memory (INT 15h) */

/* AH=88h -> AX, KB of memory above 1 MB (at most FFFFh). A PC or XT firmware
 * has no such service: it answers with the carry flag set (AH=86h), and one
 * that ignores the call leaves the carry the caller set, which is set. */
typedef struct ExtendedSize {
    bool supported; /* carry clear */
    uint16_t sizeK; /* AX */
} ExtendedSize;
ExtendedSize biosExtendedMemorySize(void);
/* AH=87h CX=words ES:SI=48-byte descriptor table in memory -> AH status:
 * 0 success, 01h parity error, 02h exception interrupt error, 03h address line 20 gate. */
uint8_t biosMoveBlock(uint16_t wordCount, const FarPointer* descriptorTable);

/* ---------------------------------------------------------------- Expanded-memory manager (INT 67h) */

typedef struct EmmFrame {
    uint8_t status;   /* AH */
    uint16_t segment; /* BX */
} EmmFrame;
typedef struct EmmPageCounts {
    uint8_t status;      /* AH */
    uint16_t freePages;  /* BX */
    uint16_t totalPages; /* DX */
} EmmPageCounts;
typedef struct EmmAllocation {
    uint8_t status;  /* AH */
    uint16_t handle; /* DX */
} EmmAllocation;
typedef struct EmmHandleCount {
    uint8_t status; /* AH */
    uint16_t count; /* BX, active handles */
} EmmHandleCount;

/* AH=41h -> BX page frame segment. */
EmmFrame emmGetPageFrame(void);
/* AH=42h -> BX free pages, DX total pages. */
EmmPageCounts emmGetPageCounts(void);
/* AH=43h BX=pages -> DX handle. */
EmmAllocation emmAllocatePages(uint16_t pages);
/* AH=44h AL=physical page BX=logical page DX=handle. */
uint8_t emmMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);
/* AH=45h DX=handle. 86h: the handle still has a saved mapping context. */
uint8_t emmDeallocatePages(uint16_t handle);
/* AH=48h DX=handle. */
uint8_t emmRestorePageMap(uint16_t handle);
/* AH=4Dh ES:DI=table of (handle, pages) word pairs -> BX active handles. */
EmmHandleCount emmGetAllHandlePages(const FarPointer* table);
/* AX=4E00h ES:DI=destination of the mapping state. */
uint8_t emmGetPageMap(const FarPointer* destination);
/* AX=4E01h DS:SI=source of the mapping state. */
uint8_t emmSetPageMap(const FarPointer* source);

/* ---------------------------------------------------------------- Memory below 1 MB */

/* MOV through a segment register; addresses wrap at 1 MB as on the 8088. */
uint8_t peekByte(uint16_t segment, uint16_t offset);
uint16_t peekWord(uint16_t segment, uint16_t offset); /* low byte at offset */
void pokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);

/* The engines' inner loops, as one platform operation each: words words
 * from segment:offset upward (the offset wraps within the segment), the
 * pattern chain from seed (pattern_chain.h), each word stored as chain word
 * XOR complement. The effect, the order of accesses and the time they take
 * are those of the same pokeWord/peekWord calls one by one; a platform may
 * do them faster where nothing can tell the difference. */
typedef struct PatternSpan {
    uint16_t segment;
    uint16_t offset;
    uint16_t words;
    uint16_t seed;
    uint16_t complement;
} PatternSpan;
/* Returns the chain word after the last one written. */
uint16_t fillPattern(const PatternSpan* span);
typedef struct PatternComparison {
    bool differs;      /* a word read back other than written; the pass stopped there */
    uint16_t offset;   /* of that word */
    uint16_t found;    /* read */
    uint16_t expected; /* as stored (complement applied) */
    uint16_t nextSeed; /* chain word after the last one compared, when none differs */
} PatternComparison;
PatternComparison comparePattern(const PatternSpan* span);

/* The placement check's loop, under the same rule: each word of the 64 KB
 * at from, offsets 0 to FFFCh upward, written at the same offset at to as
 * its complement and read straight back, then as itself and read back;
 * then each compared again, for a write that changed a word written
 * before it (the stack's free room left out, which interrupts change).
 * False at the first word that does not read back, with what it held. */
typedef struct WordMismatch {
    uint16_t offset;
    uint16_t found;
    uint16_t expected; /* as written */
} WordMismatch;
bool imageWordsHold(uint16_t from, uint16_t to, WordMismatch* first);

/* One element of a march test, under the same rule: words words at
 * segment:offset upward, visited upward or downward; each read (and
 * compared with expected) and then written with value, as the flags ask.
 * It stops at the first word that reads other than expected. */
enum { marchDown = 1, marchRead = 2, marchWrite = 4 };
typedef struct MarchSpan {
    uint16_t segment;
    uint16_t offset; /* of the lowest word */
    uint16_t words;
    uint16_t expected;
    uint16_t value;
    uint16_t flags; /* marchDown, marchRead, marchWrite */
} MarchSpan;
/* False at the first word that read other than expected, named in first. */
bool marchStep(const MarchSpan* span, WordMismatch* first);

/* Blocks that live in the program's own data (tiny model: DS = CS). A DOS
 * build returns DS and the offset of the static block; firmware and the
 * manager read them from there. */
typedef enum ProgramBlock {
    programBlockMoveDescriptorTable /* 48 bytes, INT 15h AH=87h */
} ProgramBlock;
FarPointer programBlockAddress(ProgramBlock block);

/* ---------------------------------------------------------------- I/O ports */

uint8_t inPort(uint16_t port);              /* IN AL,DX */
void outPort(uint16_t port, uint8_t value); /* OUT DX,AL */
/* JMP SHORT $+2, twice: gives a slow device (the PIT on an AT bus) time
 * between two accesses to its ports. */
void ioDelay(void);

/* ---------------------------------------------------------------- Processor */

void disableInterrupts(void); /* CLI */
void enableInterrupts(void);  /* STI */

uint16_t currentCodeSegment(void); /* MOV AX,CS */

typedef struct StackPosition {
    uint16_t segment; /* SS */
    uint16_t pointer; /* SP */
} StackPosition;
StackPosition currentStack(void);

/* The self-modifying prefetch probe in the program's code: STD, then REP
 * STOSB of 90h over the bytes 6, 5 and 4 that follow it (CX=3). Byte 5 held
 * INC CX; it runs only if the processor had already fetched it. Returns CX
 * after the probe: 1 on a 6-byte queue (16-bit bus), 0 on a 4-byte queue.
 * The caller disables interrupts around it. The increment stays overwritten. */
uint16_t runPrefetchProbe(void);

/* Copies the FFFFh bytes of the program image from CS:0000 to
 * targetSegment:0000 (REP MOVSB, ascending), adds the displacement to DS, ES
 * and SS, and far-jumps into the copy, which returns to the caller there.
 * The caller disables interrupts before and enables them after. */
void copyImageAndContinue(uint16_t targetSegment);

/* The start-up check of the program's loaded bytes (code and initialised
 * data) against the check words built with them (machine/image_check.h):
 * the first block whose words or check words differ, as read from memory.
 * The top of the program's segment that its stack may take: the 1.5 KB the
 * DOS build keeps free above its data (its deepest calls were measured at
 * under 0.5 KB, an interrupt's frames on top). */
#define kStackAreaStart 0xFA00u

typedef struct ImageCheckBlock {
    uint16_t checked;       /* flag: the platform has check words for this image */
    uint16_t differs;       /* flag */
    uint16_t segment;       /* the image's segment */
    uint16_t firstWord;     /* offset of the block's first word */
    uint16_t words;         /* words in the block */
    uint16_t checkOffset;   /* offset of the block's stored check words */
    uint16_t difference[9]; /* stored XOR computed, per check word */
    /* Where the program now runs, when the platform moved it into a sound
     * block with the damaged word set right before running any more of it
     * (0: it runs where it was loaded). */
    uint16_t repairedCopy;
    /* The data and stack the program relies on (its uninitialised data
     * after the loaded bytes, and the stack area from kStackAreaStart to
     * the segment's end), written with both values of every bit and read
     * back before anything relies on them (the words in use put back as
     * they were): the first word that did not hold, what it read and what
     * was written. */
    uint16_t dataFails; /* flag */
    uint16_t dataOffset;
    uint16_t dataFound;
    uint16_t dataExpected;
} ImageCheckBlock;
ImageCheckBlock loadedImageCheck(void);

/* The NMI masked (by the model byte's machine class) before the program's
 * first read of its own image: a parity error there then latches instead of
 * halting. A DOS build's start-up code does it before its image check; a
 * build whose platform checks the image on request does it here. Gives the
 * check latches as they stood before the image check read anything. */
uint8_t maskNmiAtEntry(void);

/* JMP FFFF:0000, the processor's reset entry. */
MEMSIFT_NORETURN void jumpToResetEntry(void);

/* Work done purely in registers, named by its instruction mix: count
 * passes. A DOS build runs the instructions themselves; a modelled machine
 * charges their time. */
typedef enum InstructionMix {
    /* One pass of the survey benchmark: MOV AX,mem; XOR DX,DX; IMUL mem16;
     * IDIV mem16; MOV CL,15; ROL AX,CL; DEC mem16; JNZ. */
    mixBenchmarkPass
} InstructionMix;
void spendInstructions(InstructionMix mix, uint16_t count);

/* ---------------------------------------------------------------- Diagnostics */

/* The memory a report or a section is about. */
typedef enum MemoryKind { memoryBase, memoryExpanded, memoryExtended } MemoryKind;
enum { kMemoryKinds = 3 };

/* What a report blames besides the RAM chips of a bank. */
typedef enum Verdict {
    verdictNone,
    verdictParity,
    verdictOtherHardware,
    verdictManager,
    verdictBlockMove
} Verdict;
enum { kVerdicts = 5 };

/* A failure report as the program printed it, for machine-readable logs.
 * A DOS build has nowhere to put it and does nothing. */
typedef struct FailureNote {
    uint16_t kind;
    MemoryKind memory;
    const char* address; /* as printed, or null */
    int16_t bank;        /* bank number named, or -1 */
    const char* bits;    /* failing bit numbers by chip bank as the table shows them, or null */
    bool hasData;
    uint16_t found;
    uint16_t expected;
    Verdict verdict;
    uint16_t cycle;
    /* Expanded memory: the program's page and the offset in it, which the
     * report does not print; page -1 for the other kinds. */
    int16_t page;
    uint16_t offset;
    /* The same facts as numbers, for a host's page. */
    bool hasLinear;     /* the report placed an address in its bank */
    uint32_t linear;    /* that address: linear in base memory, physical in extended */
    bool hasBank;       /* the bank the first line names: */
    uint32_t bankStart; /* its first byte, linear (page x 16 KB in expanded memory) */
    uint32_t bankBytes;
    bool bankOnOption;    /* a chosen board's bank on its option card */
    uint16_t tableBits;   /* what the bit table marks, bits 8-15 the byte after the address; 0 without one */
    uint16_t chipSizeK;   /* the chip size the banks are counted by (0 unknown) */
    uint16_t boardChoice; /* or the board: 1 + index into the board choices, 0 none */
    uint8_t diagnosis;    /* the board's fault the report names in place of chips (a Diagnosis), 0 none */
    uint8_t diagnosisDetail; /* its address line */
} FailureNote;
void noteFailureReport(const FailureNote* note);

/* What the status line shows of the settings (the chip size or board, Quit
 * or Continue on Error), each time it is drawn, for a host's log and page.
 * A DOS build does nothing. */
void noteSettings(uint16_t chipSizeK, uint16_t boardChoice, bool continueOnError);

/* A test section begins or ends, for logs and a host's status display. A
 * DOS build does nothing. */
typedef enum SectionEvent {
    sectionStarted,
    sectionPassed,
    sectionFailed,
    sectionUntestable,
    sectionCycleComplete
} SectionEvent;
enum { kSectionEvents = 5 };
typedef struct SectionNote {
    SectionEvent event;
    MemoryKind memory; /* not meaningful for cycleComplete */
    uint16_t cycle;
    uint16_t repeatCount; /* 0: continuous */
    uint8_t mask;         /* the test mask of the run: 1 base, 2 expanded, 4 extended */
    uint8_t march;        /* flag: the section adds the march test */
} SectionNote;
void noteSection(const SectionNote* note);

/* The program is about to end after its usage text (logs tell that end
 * from a normal exit), having refused command-line entry refusedEntry. A
 * DOS build does nothing. */
void noteUsageShown(uint16_t refusedEntry);

#endif
