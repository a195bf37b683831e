/*
 * Holds the one set of report sources that the whole process shares, built on first use.
 */
#include "bootstrap/ReportSources.h"

namespace lk {

ReportSources& reportSources() {
  static ReportSources s;
  return s;
}

}  // namespace lk
