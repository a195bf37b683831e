// msgtool: see lib/MsgTool.h.
#include <iostream>
#include <string>
#include <vector>

#include "msgtool/lib/MsgTool.h"
#include "platform/BrokenPipe.h"

int main(int argc, char** argv) {
  // A reader that goes early (`msgtool list | head`) makes the output fail, not the process.
  lk::ignoreBrokenPipe();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = lk::msgtool::RunMsgTool(args, std::cin, std::cout, std::cerr);
  if (!std::cout.flush()) {
    std::cerr << "msgtool: the output could not be written\n";
    return 2;
  }
  return code;
}
