/*
 * Builds one process-wide list of in-process classes on first call by joining the hnetcfg, quartz
 * and mmdevapi lists in that order. Later calls return that same list.
 */
#include "shared/InprocClass.h"

#include "hnetcfg/HnetcfgClasses.h"
#include "mmdevapi/MmdevapiClasses.h"
#include "quartz/QuartzClasses.h"

namespace winapi {

namespace {

void Append(std::vector<InprocClass>& all, const std::vector<InprocClass>& more) {
  all.insert(all.end(), more.begin(), more.end());
}

std::vector<InprocClass> GatherClasses() {
  std::vector<InprocClass> all;
  Append(all, HnetcfgClasses());
  Append(all, QuartzClasses());
  Append(all, MmdevapiClasses());
  return all;
}

}  // namespace

const std::vector<InprocClass>& InprocClasses() {
  static const std::vector<InprocClass> classes = GatherClasses();
  return classes;
}

}  // namespace winapi
