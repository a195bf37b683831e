// msgtool: see lib/MsgTool.h.
#include <iostream>
#include <string>
#include <vector>

#include "msgtool/lib/MsgTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lk::msgtool::RunMsgTool(args, std::cin, std::cout, std::cerr);
}
