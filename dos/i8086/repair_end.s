! Where the code ends that the start-up's image check runs, and its repair
! of one damaged word: the entry, the check (precheck86.c) and the helpers
! they call (start.s). The check covers these bytes too, but a word
! damaged among them is reported, never repaired: the repair would run it.
.text
.even
export _repair_end
_repair_end:
