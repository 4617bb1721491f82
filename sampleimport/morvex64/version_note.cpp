// The library's file version, which the program's about dialog shows. It
// lives in an ELF note (owner "Morvex", type 1, a 64-byte description holding
// the text and zeros) so that the program reads it from the loaded object
// without a second export. Written in assembly: a C++ object would be padded
// and realigned by the sanitizers, which breaks the note's layout.

#define MORVEX64_NOTE_DESCRIPTION_SIZE "64"

asm(".pushsection .note.morvex.version,\"a\",%note\n"
    ".balign 4\n"
    ".long 7\n"                                   // "Morvex" and its zero
    ".long " MORVEX64_NOTE_DESCRIPTION_SIZE "\n"
    ".long 1\n"
    ".asciz \"Morvex\"\n"
    ".balign 4\n"
    "0:\n"
    ".asciz \"" MORVEX64_FILE_VERSION "\"\n"
    ".org 0b + " MORVEX64_NOTE_DESCRIPTION_SIZE "\n" // fails to assemble when the text is too long
    ".balign 4\n"
    ".popsection\n");
