// Writes the shell's stage keeper script (ui::stage_keeper_script(), the text the main window runs before
// the start-up page's own script) into a file, for the page's script tests to run the shell's very text.
//
// Usage: write_stage_keeper <output.js>

#include <fstream>
#include <iostream>

#include "ui/page_hooks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_stage_keeper <output.js>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << shell::ui::stage_keeper_script() << '\n';
  out.close();
  if (!out) {
    std::cerr << "write_stage_keeper: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
