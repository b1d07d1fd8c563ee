/*
 * Drives the expanded memory manager directly over a fake bus, without a program in between. Tests
 * allocate handles on a small board, map their pages into the four windows of the frame and read
 * or write there. Mapping and injected faults act on that path, while peekBoard shows the stored
 * byte without them. Handle lists and saved maps go through the bus into base memory at kScratch,
 * and the bus also records cycles, writes and parity latches. A handle must exist before its pages
 * can be mapped, and a page must be mapped before the frame reaches it.
 */
#include "vpc/memory/expanded_memory_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_bus.h"

namespace vpc_mem {
namespace {

using vpc::ExpandedMemoryManager;
using vpc::Fault;
using vpc::FaultKind;
using vpc::FaultMode;
namespace emm = vpc::emm;

// Linear address of the frame segment 0xE000 that boardOf sets; the two must agree.
constexpr uint32_t kFrame = 0xE0000;
// The frame is four windows of this size in a row, so window w starts at kFrame + w * kWindow.
constexpr uint32_t kWindow = ExpandedMemoryManager::kPageBytes;
constexpr uint32_t kScratch = 0x90000;  // where the tests put tables and saved maps

// With 0 pages the manager counts as not installed.
vpc::MachineConfig boardOf(uint16_t pages) {
    vpc::MachineConfig config;
    config.emsPages = pages;
    config.emsFrame = 0xE000;
    return config;
}

// One board with its bus. The bus is declared first because members are built in that order and
// the manager is given the bus when it is built.
struct Ems {
    FakeBus bus;
    ExpandedMemoryManager ems;
    explicit Ems(const vpc::MachineConfig& config = boardOf(8)) : ems(bus, config) {}

    // Uses EXPECT because an ASSERT cannot return from a function with a result. On failure the
    // test goes on with whatever handle came back.
    uint16_t allocate(uint16_t pages) {
        const auto a = ems.allocatePages(pages);
        EXPECT_EQ(a.status, emm::kOk);
        return a.handle;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. Passing kUnmapPage as
    // the logical page empties the window.
    void map(uint8_t physical, uint16_t logical, uint16_t handle) {
        ASSERT_EQ(ems.mapPage(physical, logical, handle), emm::kOk);
    }
    // An entry takes four bytes, the handle word and then its page count, so two handles are read
    // as four words at kScratch + 0, 2, 4 and 6. The result is flat: handle, pages, handle, pages.
    // The call overwrites whatever was at kScratch, including a saved map.
    std::vector<uint16_t> handleList() {
        const auto r = ems.getAllHandlePages(kScratch);
        EXPECT_EQ(r.status, emm::kOk);
        std::vector<uint16_t> pairs;
        for (uint16_t i = 0; i < 2 * r.count; ++i)
            pairs.push_back(bus.word(kScratch + 2u * i));
        return pairs;
    }
};

// The page is a page of the board, not a logical page of a handle. A count of 0 sets no limit; any
// other count is the number of reads that go wrong.
Fault emsFault(uint16_t page, uint16_t offset, uint16_t mask, FaultMode mode = FaultMode::flip,
               uint32_t count = 0) {
    Fault f;
    f.kind = FaultKind::expanded;
    f.page = page;
    f.offset = offset;
    f.mask = mask;
    f.mode = mode;
    f.count = count;
    return f;
}

// The given function answers this status instead of doing its work. As with memory faults, a count
// of 0 does not run out.
Fault emmStatusFault(uint8_t function, uint8_t status, uint32_t count) {
    Fault f;
    f.kind = FaultKind::emmStatus;
    f.function = function;
    f.status = status;
    f.count = count;
    return f;
}

// ---------------------------------------------------------------- Function table

struct StatusCase {
    std::string name;
    std::function<uint8_t(Ems&)> call;  // runs on a fresh 8-page board
    uint8_t status;
};

// One row for each refusal, with the nearest allowed call beside some of them. The limits follow
// from the 8 pages: 9 is more than the board has, while 3 after 6 is more than is free. A window
// number of 4 is one too many. An area of zeros is not accepted as a saved map.
TEST(ExpandedMemoryManagerTest, FunctionsAnswerThePublishedStatuses) {
    const std::vector<StatusCase> cases = {
        {"41h frame", [](Ems& e) { return e.ems.getPageFrame().status; }, emm::kOk},
        {"43h zero pages", [](Ems& e) { return e.ems.allocatePages(0).status; }, emm::kZeroPages},
        {"43h more than the board", [](Ems& e) { return e.ems.allocatePages(9).status; },
         emm::kMoreThanTotal},
        {"43h more than free",
         [](Ems& e) {
             // Leaves 2 pages. The 3 asked for next would fit the board as a whole, so the status
             // must be the one for free pages.
             e.allocate(6);
             return e.ems.allocatePages(3).status;
         },
         emm::kMoreThanFree},
        {"43h all that is free",
         [](Ems& e) {
             // Exactly the 2 remaining pages are asked for, the largest request that still
             // succeeds.
             e.allocate(6);
             return e.ems.allocatePages(2).status;
         },
         emm::kOk},
        {"44h unknown handle", [](Ems& e) { return e.ems.mapPage(0, 0, 7); }, emm::kBadHandle},
        {"44h handle 0",
         [](Ems& e) {
             // With a valid handle in existence, the refusal is about the number 0 itself.
             e.allocate(1);
             return e.ems.mapPage(0, 0, 0);
         },
         emm::kBadHandle},
        {"44h physical page 4", [](Ems& e) { return e.ems.mapPage(4, 0, e.allocate(2)); },
         emm::kBadPhysicalPage},
        {"44h logical page past the handle", [](Ems& e) { return e.ems.mapPage(3, 2, e.allocate(2)); },
         emm::kBadLogicalPage},
        {"44h last logical page", [](Ems& e) { return e.ems.mapPage(3, 1, e.allocate(2)); }, emm::kOk},
        {"44h freed handle",
         [](Ems& e) {
             // Frees the handle before using it: its number must be refused like one never given
             // out.
             const uint16_t h = e.allocate(2);
             e.ems.deallocatePages(h);
             return e.ems.mapPage(0, 0, h);
         },
         emm::kBadHandle},
        {"45h unknown handle", [](Ems& e) { return e.ems.deallocatePages(3); }, emm::kBadHandle},
        {"45h twice",
         [](Ems& e) {
             const uint16_t h = e.allocate(2);
             e.ems.deallocatePages(h);
             return e.ems.deallocatePages(h);
         },
         emm::kBadHandle},
        {"45h after 47h",
         [](Ems& e) {
             // A saved map ties up the handle, so freeing is refused until the map has been
             // restored.
             const uint16_t h = e.allocate(1);
             e.ems.savePageMap(h);
             return e.ems.deallocatePages(h);
         },
         emm::kContextSaved},
        {"47h twice",
         [](Ems& e) {
             // A handle holds one saved map at a time; the second save is refused and does not
             // replace the first.
             const uint16_t h = e.allocate(1);
             e.ems.savePageMap(h);
             return e.ems.savePageMap(h);
         },
         emm::kAlreadySaved},
        {"48h without 47h", [](Ems& e) { return e.ems.restorePageMap(e.allocate(1)); }, emm::kNothingSaved},
        {"48h unknown handle", [](Ems& e) { return e.ems.restorePageMap(9); }, emm::kBadHandle},
        {"4Eh subfunction 04h", [](Ems& e) { return e.ems.pageMapFunction(4, kScratch, kScratch).status; },
         emm::kBadSubfunction},
        {"4E01h from a zeroed area", [](Ems& e) { return e.ems.setPageMap(kScratch); }, emm::kCorruptMap},
    };
    // A new board for each row, so handles and saved maps of one case cannot affect the next.
    for (const StatusCase& c : cases) {
        Ems e;
        EXPECT_EQ(c.call(e), c.status) << c.name;
    }
}

TEST(ExpandedMemoryManagerTest, CountsFrameAndHandlesTrackAllocation) {
    Ems e;
    EXPECT_EQ(e.ems.getPageFrame().segment, 0xE000);
    const uint16_t a = e.allocate(3);
    const uint16_t b = e.allocate(2);
    EXPECT_NE(a, b);
    auto counts = e.ems.getPageCounts();
    EXPECT_EQ(counts.status, emm::kOk);
    EXPECT_EQ(counts.totalPages, 8);
    // 8 pages less 3 and 2.
    EXPECT_EQ(counts.freePages, 3);
    EXPECT_EQ(e.handleList(), (std::vector<uint16_t>{a, 3, b, 2}));
    ASSERT_EQ(e.ems.deallocatePages(a), emm::kOk);
    EXPECT_EQ(e.ems.getPageCounts().freePages, 6);
    // A freed handle leaves the list altogether, and the entries after it move up.
    EXPECT_EQ(e.handleList(), (std::vector<uint16_t>{b, 2}));
    ASSERT_EQ(e.ems.deallocatePages(b), emm::kOk);
    EXPECT_EQ(e.ems.getAllHandlePages(kScratch).count, 0);
    EXPECT_GT(e.bus.cycles, 8u * 100u) << "each call costs a few hundred cycles";
}

// One page for each of 255 handles leaves one of the 256 pages free, so the next request can fail
// only for want of a handle.
TEST(ExpandedMemoryManagerTest, HandlesRunOutAt255) {
    Ems e(boardOf(256));
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(e.ems.allocatePages(1).status, emm::kOk) << i;
    EXPECT_EQ(e.ems.allocatePages(1).status, emm::kNoHandles);
    EXPECT_EQ(e.ems.getAllHandlePages(kScratch).count, 255);
    // Entry 254 starts at byte 1016 and holds handle 255, so the handles run from 1 to 255.
    EXPECT_EQ(e.bus.word(kScratch + 4 * 254), 255) << "the last entry of a 1,020-byte list";
}

// Such a board has a working manager that reports a total of 0. Even one page is then more than
// the total, and the frame reads as empty. A board that really has no pages is different: it is
// not installed at all.
TEST(ExpandedMemoryManagerTest, BoardReportingNoPagesRefusesAllocation) {
    vpc::MachineConfig config = boardOf(16);
    config.emsReportsZeroPages = true;
    Ems e(config);
    EXPECT_TRUE(e.ems.installed());
    const auto counts = e.ems.getPageCounts();
    EXPECT_EQ(counts.status, emm::kOk);
    EXPECT_EQ(counts.totalPages, 0);
    EXPECT_EQ(counts.freePages, 0);
    EXPECT_EQ(e.ems.allocatePages(1).status, emm::kMoreThanTotal);
    EXPECT_EQ(e.ems.frameRead8(kFrame), 0xFF);
    EXPECT_FALSE(ExpandedMemoryManager(e.bus, boardOf(0)).installed());
}

// ---------------------------------------------------------------- Page frame

TEST(ExpandedMemoryManagerTest, FrameReachesTheMappedPagesOnly) {
    // The frame is the half-open range from kFrame to kFrame + 4 * kWindow; both edges are tried
    // from inside and outside.
    Ems e;
    EXPECT_TRUE(e.ems.inFrame(kFrame));
    EXPECT_TRUE(e.ems.inFrame(kFrame + 4 * kWindow - 1));
    EXPECT_FALSE(e.ems.inFrame(kFrame - 1));
    EXPECT_FALSE(e.ems.inFrame(kFrame + 4 * kWindow));

    const uint16_t h = e.allocate(8);
    // A window without a page reads as all ones.
    EXPECT_EQ(e.ems.frameRead16(kFrame + 2 * kWindow + 0x10), 0xFFFF) << "nothing mapped yet";
    e.ems.frameWrite16(kFrame + 2 * kWindow + 0x10, 0x1234);  // lost: no page answers
    e.map(2, 5, h);
    // Zero shows that the earlier write to the empty window was not kept and applied later.
    EXPECT_EQ(e.ems.frameRead16(kFrame + 2 * kWindow + 0x10), 0x0000);
    e.ems.frameWrite16(kFrame + 2 * kWindow + 0x10, 0xBEEF);
    // Finds the page of the board behind a handle's logical page, which peekBoard needs.
    const uint16_t board = e.ems.boardPageOf(h, 5);
    // Words are stored low byte first: 0xEF at 0x10 and 0xBE at 0x11.
    EXPECT_EQ(e.ems.peekBoard(board, 0x10), 0xEF);
    EXPECT_EQ(e.ems.peekBoard(board, 0x11), 0xBE);
    EXPECT_EQ(e.ems.frameRead8(kFrame + 2 * kWindow + 0x11), 0xBE);

    // The same page in a second window shows the same memory.
    e.map(0, 5, h);
    EXPECT_EQ(e.ems.frameRead16(kFrame + 0x10), 0xBEEF);
    // Only the low byte changes, through window 0. Window 2 then reads 0xBE55, so both windows
    // reach one memory and not copies.
    e.ems.frameWrite8(kFrame + 0x10, 0x55);
    EXPECT_EQ(e.ems.frameRead16(kFrame + 2 * kWindow + 0x10), 0xBE55);

    // Remapping the window shows another page; FFFFh empties it.
    e.map(2, 6, h);
    EXPECT_EQ(e.ems.frameRead16(kFrame + 2 * kWindow + 0x10), 0x0000);
    e.map(2, ExpandedMemoryManager::kUnmapPage, h);
    EXPECT_EQ(e.ems.frameRead8(kFrame + 2 * kWindow + 0x10), 0xFF);
}

// The word starts at the last byte of window 0. Its low byte 0x5A ends page 0 and its high byte
// 0xA5 begins page 1, so each half needs its own lookup. With window 1 empty, only the high half
// turns into 0xFF.
TEST(ExpandedMemoryManagerTest, WordAcrossTwoWindowsTakesOneByteFromEach) {
    Ems e;
    const uint16_t h = e.allocate(2);
    e.map(0, 0, h);
    e.map(1, 1, h);
    e.ems.frameWrite16(kFrame + kWindow - 1, 0xA55A);
    EXPECT_EQ(e.ems.peekBoard(e.ems.boardPageOf(h, 0), kWindow - 1), 0x5A);
    EXPECT_EQ(e.ems.peekBoard(e.ems.boardPageOf(h, 1), 0), 0xA5);
    EXPECT_EQ(e.ems.frameRead16(kFrame + kWindow - 1), 0xA55A);
    e.map(1, ExpandedMemoryManager::kUnmapPage, h);
    EXPECT_EQ(e.ems.frameRead16(kFrame + kWindow - 1), 0xFF5A);
}

// ---------------------------------------------------------------- Page-map state

TEST(ExpandedMemoryManagerTest, PageMapRoundTripsThroughBaseMemory) {
    Ems e;
    const uint16_t h = e.allocate(8);
    // Windows 0 to 3 get pages 7 to 4 with the words 0x1100, 0x2200, 0x3300 and 0x4400, so a
    // mixed-up window shows up by its value.
    for (uint8_t w = 0; w < 4; ++w) {
        e.map(w, static_cast<uint16_t>(7 - w), h);
        e.ems.frameWrite16(kFrame + w * kWindow, static_cast<uint16_t>(0x1100 * (w + 1)));
    }
    // Subfunction 3 only answers the size, so the addresses do not matter.
    const auto size = e.ems.pageMapFunction(3, 0, 0);
    EXPECT_EQ(size.status, emm::kOk);
    EXPECT_EQ(size.sizeBytes, e.ems.pageMapBytes());
    // A marker just behind the area, to show that the save does not write past its size.
    e.bus.memory[kScratch + e.ems.pageMapBytes()] = 0xCC;
    ASSERT_EQ(e.ems.getPageMap(kScratch), emm::kOk);
    // Nothing before this point writes through the bus, so the count belongs to this one save.
    EXPECT_EQ(e.bus.writes.size(), e.ems.pageMapBytes()) << "writes exactly the state, through the bus";
    EXPECT_EQ(e.bus.memory[kScratch + e.ems.pageMapBytes()], 0xCC);

    // Spoils all four windows, one of them by emptying it, so that the restore has to set each
    // one.
    for (uint8_t w = 0; w < 4; ++w)
        e.map(w, 0, h);
    e.map(3, ExpandedMemoryManager::kUnmapPage, h);
    ASSERT_EQ(e.ems.setPageMap(kScratch), emm::kOk);
    for (uint8_t w = 0; w < 4; ++w)
        EXPECT_EQ(e.ems.frameRead16(kFrame + w * kWindow), 0x1100 * (w + 1)) << int(w);

    // 02h saves the current state and loads another in one call.
    ASSERT_EQ(e.ems.getPageMap(kScratch + 0x100), emm::kOk);  // the four pages mapped as above
    // The state now differs from the one kept at kScratch + 0x100 in window 0 alone.
    e.map(0, ExpandedMemoryManager::kUnmapPage, h);
    ASSERT_EQ(e.ems.getPageMap(kScratch), emm::kOk);  // window 0 empty
    // The first address is the state to load, the second receives the current one. Window 0 shows
    // page 7 again at once, and loading the second area makes it empty again.
    ASSERT_EQ(e.ems.pageMapFunction(2, kScratch + 0x100, kScratch + 0x200).status, emm::kOk);
    EXPECT_EQ(e.ems.frameRead16(kFrame), 0x1100);
    ASSERT_EQ(e.ems.setPageMap(kScratch + 0x200), emm::kOk);
    EXPECT_EQ(e.ems.frameRead8(kFrame), 0xFF);

    // A damaged state is refused and leaves the map alone.
    ASSERT_EQ(e.ems.getPageMap(kScratch), emm::kOk);
    // A single changed bit must be enough for the state to be refused.
    e.bus.memory[kScratch + 2] ^= 0x01;
    // The damaged state has window 0 empty. Mapping page 7 first tells the outcomes apart: 0x1100
    // if the map was left alone, all ones if the state was loaded.
    e.map(0, 7, h);
    EXPECT_EQ(e.ems.setPageMap(kScratch), emm::kCorruptMap);
    EXPECT_EQ(e.ems.frameRead16(kFrame), 0x1100);
}

// The saved map is kept under the handle, not in base memory, and is used up by restoring it.
TEST(ExpandedMemoryManagerTest, SaveAndRestoreByHandleKeepsTheMapAndBlocksFreeing) {
    Ems e;
    const uint16_t h = e.allocate(4);
    e.map(1, 2, h);
    e.ems.frameWrite8(kFrame + kWindow, 0x42);
    ASSERT_EQ(e.ems.savePageMap(h), emm::kOk);
    // Moves window 1 from page 2 to page 3, so that the 0x42 can only come back through the
    // restore.
    e.map(1, 3, h);
    EXPECT_EQ(e.ems.deallocatePages(h), emm::kContextSaved);
    ASSERT_EQ(e.ems.restorePageMap(h), emm::kOk);
    EXPECT_EQ(e.ems.frameRead8(kFrame + kWindow), 0x42);
    EXPECT_EQ(e.ems.restorePageMap(h), emm::kNothingSaved) << "a context is restored once";
    // The same call was refused above; restoring has released the handle.
    EXPECT_EQ(e.ems.deallocatePages(h), emm::kOk);
}

// ---------------------------------------------------------------- Other programs' handles

TEST(ExpandedMemoryManagerTest, ForeignHandlesHoldPagesUntilFreed) {
    vpc::MachineConfig config = boardOf(16);
    // These get handles 1 and 2 in this order, as if other programs had taken them before.
    config.emsForeignHandles = {3, 2};
    Ems e(config);
    // The second argument gives the handle a saved map. Pages left: 16 - 3 - 2 - 4 = 7, so the
    // next request for 8 fails, which is reported as handle 0.
    const uint16_t withContext = e.ems.addForeignHandle(4, true);
    ASSERT_NE(withContext, 0);
    EXPECT_EQ(e.ems.addForeignHandle(8, false), 0) << "only 7 pages left";
    EXPECT_EQ(e.ems.getPageCounts().freePages, 7);

    // The engine's freeing loop: every listed handle goes, 86h after 48h.
    const std::vector<uint16_t> list = e.handleList();
    ASSERT_EQ(list, (std::vector<uint16_t>{1, 3, 2, 2, withContext, 4}));
    std::vector<uint8_t> answers;
    // Steps by two, because the list alternates handles and page counts. It was read before the
    // loop, so freeing does not disturb it.
    for (size_t i = 0; i < list.size(); i += 2) {
        uint8_t s = e.ems.deallocatePages(list[i]);
        answers.push_back(s);
        if (s == emm::kContextSaved) {
            EXPECT_EQ(e.ems.restorePageMap(list[i]), emm::kOk);
            answers.push_back(e.ems.deallocatePages(list[i]));
        }
    }
    // Four answers for three handles: the last one is refused first and freed after its restore.
    EXPECT_EQ(answers, (std::vector<uint8_t>{emm::kOk, emm::kOk, emm::kContextSaved, emm::kOk}));
    EXPECT_EQ(e.ems.getPageCounts().freePages, 16);
    EXPECT_EQ(e.ems.getAllHandlePages(kScratch).count, 0);
}

// Data left on the board must be found again by a later handle that takes all of it, whatever was
// allocated and freed in between.
TEST(ExpandedMemoryManagerTest, NewHandleAfterFreeingEverythingGetsTheSamePages) {
    vpc::MachineConfig config = boardOf(12);
    config.emsForeignHandles = {2, 5};
    Ems e(config);
    ASSERT_EQ(e.ems.deallocatePages(1), emm::kOk);  // a hole before the second handle's pages
    // 7 pages are free, the 2 of the hole and the 5 never used, so this handle has to take both
    // parts. Freeing in mixed order afterwards must not change the order in which pages are given
    // out.
    const uint16_t first = e.allocate(7);
    ASSERT_EQ(e.ems.deallocatePages(2), emm::kOk);
    ASSERT_EQ(e.ems.deallocatePages(first), emm::kOk);

    // One handle over the whole board: logical page p is board page p.
    uint16_t h = e.allocate(12);
    for (uint16_t p = 0; p < 12; ++p) {
        EXPECT_EQ(e.ems.boardPageOf(h, p), p);
        // p & 3 uses the four windows in turn, so page 5 goes to window 1.
        e.map(static_cast<uint8_t>(p & 3), p, h);
        // Place and value both depend on p: page 5 gets 0xA005 at offset 10. A swapped page would
        // not match.
        e.ems.frameWrite16(kFrame + (p & 3) * kWindow + 2 * p, static_cast<uint16_t>(0xA000 + p));
    }
    ASSERT_EQ(e.ems.deallocatePages(h), emm::kOk);
    // Allocation must not clear the pages, or the words just written would be gone.
    h = e.allocate(12);
    // Tests before it decrements, so p runs from 11 down to 0 without an unsigned value going
    // below zero.
    for (uint16_t p = 12; p-- > 0;) {
        e.map(static_cast<uint8_t>(p & 3), p, h);
        EXPECT_EQ(e.ems.frameRead16(kFrame + (p & 3) * kWindow + 2 * p), 0xA000 + p) << p;
    }
}

// ---------------------------------------------------------------- Injected faults

struct ReadFaultCase {
    std::string name;
    Fault fault;
    bool wordReads;                  // read the word whole, else byte by byte
    std::vector<uint16_t> expected;  // successive reads of the word at page 3, offset 10h, stored as 5AA5h
};

TEST(ExpandedMemoryManagerTest, WordFaultsReadBackWrongForTheirCount) {
    // Results for the stored 5AA5h: flipping 0180h gives 5B25h, clearing F00Fh gives 0AA0h,
    // setting 0F0Fh gives 5FAFh, and flipping all bits gives A55Ah. With a single flip and byte
    // reads, only the low byte is wrong: 5A5Ah. A fault on the next word or on another page has no
    // effect.
    const std::vector<ReadFaultCase> cases = {
        {"flip", emsFault(3, 0x10, 0x0180), true, {0x5B25, 0x5B25, 0x5B25}},
        {"stuck0", emsFault(3, 0x10, 0xF00F, FaultMode::stuck0), true, {0x0AA0, 0x0AA0}},
        {"stuck1", emsFault(3, 0x10, 0x0F0F, FaultMode::stuck1), true, {0x5FAF, 0x5FAF}},
        {"twice", emsFault(3, 0x10, 0xFFFF, FaultMode::flip, 2), true, {0xA55A, 0xA55A, 0x5AA5, 0x5AA5}},
        {"once, by bytes: each byte read is a read",
         emsFault(3, 0x10, 0xFFFF, FaultMode::flip, 1),
         false,
         {0x5A5A, 0x5AA5}},
        {"other word", emsFault(3, 0x12, 0xFFFF), true, {0x5AA5}},
        {"other page", emsFault(2, 0x10, 0xFFFF), true, {0x5AA5}},
    };
    for (const ReadFaultCase& c : cases) {
        Ems e;
        // One handle over the whole board makes logical page 3 board page 3, which is what the
        // faults name.
        const uint16_t h = e.allocate(8);
        e.map(1, 3, h);
        const uint32_t at = kFrame + kWindow + 0x10;
        e.ems.frameWrite16(at, 0x5AA5);
        e.ems.addFault(c.fault);
        std::vector<uint16_t> seen;
        // The length of the expected list sets the number of reads, which is what uses up a
        // fault's count.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            seen.push_back(
                c.wordReads ? e.ems.frameRead16(at)
                            : static_cast<uint16_t>(e.ems.frameRead8(at) | (e.ems.frameRead8(at + 1) << 8)));
        }
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(e.ems.peekBoard(3, 0x10), 0xA5) << c.name << ": the stored data stays right";
    }
}

TEST(ExpandedMemoryManagerTest, FaultFollowsTheBoardPageIntoAnyWindow) {
    Ems e;
    const uint16_t h = e.allocate(8);
    // Offset 0x3FFE is the last word of a page. The page was never written and holds 0, so the
    // flipped bit alone reads as 0x8000.
    e.ems.addFault(emsFault(6, 0x3FFE, 0x8000));
    e.map(3, 6, h);
    EXPECT_EQ(e.ems.frameRead16(kFrame + 3 * kWindow + 0x3FFE), 0x8000);
    // Window 3 now shows a sound page and window 0 the faulty one: the error must leave the first
    // and appear in the second.
    e.map(3, 5, h);
    e.map(0, 6, h);
    EXPECT_EQ(e.ems.frameRead16(kFrame + 3 * kWindow + 0x3FFE), 0x0000);
    EXPECT_EQ(e.ems.frameRead16(kFrame + 0x3FFE), 0x8000);
}

TEST(ExpandedMemoryManagerTest, ParityFaultLatchesOnReadsOfItsByte) {
    Ems e;
    const uint16_t h = e.allocate(8);
    e.map(0, 4, h);
    e.ems.frameWrite16(kFrame + 0x100, 0x1234);
    Fault f;
    f.kind = FaultKind::parityExpanded;
    f.page = 4;
    // The odd byte of the word at 0x100, so byte and word reads at the same address can be told
    // apart.
    f.offset = 0x101;
    e.ems.addFault(f);
    EXPECT_EQ(e.ems.frameRead8(kFrame + 0x100), 0x34);
    // Covers 0xFE and 0xFF, just below the faulty byte, so nothing may latch.
    EXPECT_EQ(e.ems.frameRead16(kFrame + 0xFE), 0x0000);
    EXPECT_EQ(e.bus.parityLatches, 0);
    EXPECT_EQ(e.ems.frameRead16(kFrame + 0x100), 0x1234) << "the data reads back right";
    EXPECT_EQ(e.bus.parityLatches, 1);
    EXPECT_EQ(e.ems.frameRead8(kFrame + 0x101), 0x12);
    // Latching is counted for each read of the byte, whether alone or as part of a word.
    EXPECT_EQ(e.bus.parityLatches, 2);
}

TEST(ExpandedMemoryManagerTest, StatusFaultAnswersItsFunctionForItsCount) {
    Ems e;
    const uint16_t h = e.allocate(2);
    e.ems.addFault(emmStatusFault(0x44, 0x80, 2));
    // 4Eh covers both saving and loading the map, so both calls in the loop below get this status.
    e.ems.addFault(emmStatusFault(0x4E, 0x81, 0));
    EXPECT_EQ(e.ems.getPageFrame().status, emm::kOk) << "other functions unaffected";
    EXPECT_EQ(e.ems.mapPage(0, 1, h), 0x80);
    EXPECT_EQ(e.ems.mapPage(0, 1, h), 0x80);
    EXPECT_EQ(e.ems.frameRead8(kFrame), 0xFF) << "a failed call maps nothing";
    // The third call finds the count of 2 used up and maps normally.
    EXPECT_EQ(e.ems.mapPage(0, 1, h), emm::kOk);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.ems.getPageMap(kScratch), 0x81);
        EXPECT_EQ(e.ems.setPageMap(kScratch), 0x81);
    }
    EXPECT_TRUE(e.bus.writes.empty()) << "a failed 4E00h writes nothing";

    // The calls use handle 1, the first one a fresh board gives out.
    const std::vector<std::pair<uint8_t, std::function<uint8_t(Ems&)>>> functions = {
        {0x41, [](Ems& x) { return x.ems.getPageFrame().status; }},
        {0x42, [](Ems& x) { return x.ems.getPageCounts().status; }},
        {0x43, [](Ems& x) { return x.ems.allocatePages(1).status; }},
        {0x45, [](Ems& x) { return x.ems.deallocatePages(1); }},
        {0x47, [](Ems& x) { return x.ems.savePageMap(1); }},
        {0x48, [](Ems& x) { return x.ems.restorePageMap(1); }},
        {0x4D, [](Ems& x) { return x.ems.getAllHandlePages(kScratch).status; }},
    };
    for (const auto& [function, call] : functions) {
        Ems x;
        // Has to come before the fault: for 43h this allocation would otherwise use up the single
        // wrong answer.
        x.allocate(1);
        x.ems.addFault(emmStatusFault(function, 0xA4, 1));
        EXPECT_EQ(call(x), 0xA4) << std::hex << int(function);
        // The second call reaches the real function. That may still refuse, as 48h does without a
        // saved map, so the check is only that the injected status is gone.
        EXPECT_NE(call(x), 0xA4) << std::hex << int(function);
    }
}

}  // namespace
}  // namespace vpc_mem
