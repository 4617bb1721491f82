// A module the shell tests load: one export with a known answer.
extern "C" __attribute__((visibility("default"))) int zantrelShellTestAnswer() { return 42; }
