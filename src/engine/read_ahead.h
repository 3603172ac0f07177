#ifndef VANTOREL_ENGINE_READ_AHEAD_H_
#define VANTOREL_ENGINE_READ_AHEAD_H_

#include "core/error.h"
#include "core/file.h"
#include "engine/dispatcher.h"
#include "reader/reader.h"

namespace vantorel::engine {

// ReadAhead hands every line of an open file to the dispatcher in order,
// as reader::ParseFile with Parser::ProcessLine would, but cuts the lines,
// reads their heads, matches their shapes and reads their clues
// (ReadClues) on a thread of its own, a few blocks of lines ahead: that
// work needs nothing the engine holds, so the two threads share the road
// of a line. The dispatcher, and with it every listener, runs on the
// calling thread alone, line after line as before.
//
// The result is ParseFile's: what was read, or the read error, once every
// line read before it has been handed on.
core::Result<reader::ReadStats> ReadAhead(core::File& file, Parser& parser);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_READ_AHEAD_H_
