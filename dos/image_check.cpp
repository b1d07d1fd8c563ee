// The check of the loaded image, run by the start-up before any other code
// of the program: it lies right after the entry, in the few bytes that run
// unchecked, and calls nothing. DS = CS here, so the image is reached with
// near pointers.
#include "machine/image_check.h"
#include "machine/machine.h"

extern "C" {
extern const uint16_t __check_start[], __check_end[], __check_table[];
machine::ImageCheckBlock imageCheckResult;

__attribute__((section(".text.start.check"), used)) void image_check() {
    const uint16_t* word = __check_start;
    const uint16_t* stored = __check_table;
    while (word < __check_end) {
        const uint16_t* first = word;
        uint16_t check[imagecheck::kCheckWords] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint16_t index = 0;
        for (; index < imagecheck::kBlockWords && word < __check_end; ++index, ++word) {
            const uint16_t w = *word;
            check[0] = uint16_t(check[0] ^ w);
            const uint16_t position = uint16_t(index + 1);
            for (uint16_t b = 0; b < imagecheck::kCheckWords - 1; ++b) {
                if ((position >> b) & 1)
                    check[1 + b] = uint16_t(check[1 + b] ^ w);
            }
        }
        uint16_t any = 0;
        for (uint16_t k = 0; k < imagecheck::kCheckWords; ++k) {
            imageCheckResult.difference[k] = uint16_t(stored[k] ^ check[k]);
            any = uint16_t(any | imageCheckResult.difference[k]);
        }
        if (any != 0) {
            imageCheckResult.differs = 0xFFFF;
            imageCheckResult.firstWord = uint16_t(reinterpret_cast<uintptr_t>(first));
            imageCheckResult.words = index;
            imageCheckResult.checkOffset = uint16_t(reinterpret_cast<uintptr_t>(stored));
            break;
        }
        stored += imagecheck::kCheckWords;
    }
    imageCheckResult.checked = 0xFFFF;
}
}
