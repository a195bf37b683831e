#include "runtime/Env.h"

namespace lk {

Env& env() {
  static Env e;
  return e;
}

}  // namespace lk
