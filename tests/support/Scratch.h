#pragma once
// The file helpers of the tests without Qt, by their plain names. The
// window's tests, which have Qt versions of their own, use TestFiles.h.
#include "TestFiles.h"

namespace fs = std::filesystem;

using support::FaultOn;
using support::HavePar2;
using support::Listing;
using support::Md5sum;
using support::Par2;
using support::Pattern;
using support::Quoted;
using support::ReadAll;
using support::ShellWord;
using support::Scratch;
using support::SparseFile;
