#include "engines/failure_record.h"

FailureRecord failureRecord;

void resetFailureRecord() {
    failureRecord = FailureRecord{};
}
