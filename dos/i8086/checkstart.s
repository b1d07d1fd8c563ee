! Where the image check begins: everything linked from here on (the
! program's code, then all initialised data) is covered by the check words.
.text
.even
export _check_start
_check_start:
