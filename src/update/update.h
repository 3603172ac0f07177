#ifndef VANTOREL_UPDATE_UPDATE_H_
#define VANTOREL_UPDATE_UPDATE_H_

#include <string>

#include "core/time.h"

// What the program trusts about a release of itself.
namespace vantorel::update {

// Manifest is one release as the signed release feed describes it.
struct Manifest {
  std::string Version;
  std::string Notes;  // the release notes, plain text
  core::Time Date;    // when the release was made
};

}  // namespace vantorel::update

#endif  // VANTOREL_UPDATE_UPDATE_H_
