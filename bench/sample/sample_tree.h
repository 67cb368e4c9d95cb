#pragma once
// The generated sample Mac system of the optimizer benchmarks, kept between
// runs in a folder of /tmp, and what they share over it: planted launch
// agents, the floor of reading every application's information list once,
// the --tree= argument and the printed ratios.
//
//   std::string rootDir = vb::bench::treeArgument(argc, argv, "/tmp/velbrin-bench-launch");
//   if (!vb::bench::prepareSampleTree(rootDir, {.root = vb::bench::sampleTree(rootDir), .applications = 2000}, scope))
//       return 1;
//   const double floor = vb::bench::findCatInfoPlists(state, vb::bench::sampleTree(rootDir));

#include <benchmark/benchmark.h>

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/files/rootpath.h"
#include "tools/samplemac/samplemac.h"

namespace vb::bench {

// The value of the first --tree= argument, or `fallback`.
std::string treeArgument(int argc, char** argv, const std::string& fallback);
// The value of the first --apps= argument (the number of generated
// applications; a smaller tree where the disk is short), or `fallback`.
int appsArgument(int argc, char** argv, int fallback);
// Where the tree stands: <rootDir>/tree.
QString sampleTree(const std::string& rootDir);

// Generates the sample system with `options` (its root always the tree, its
// user "demo") unless the marker <rootDir>/.complete says a run made it
// already with as many applications;
// then makes the tree the system root of this process for "demo", for as
// long as `scope` holds it. False when the tree cannot be made.
bool prepareSampleTree(const std::string& rootDir, vb::samplemac::Options options,
                       std::unique_ptr<vb::root::ScopedRoot>& scope);

// Plants `count` launch agents of "demo", each keeping a script of its own
// alive, whose labels follow the identifiers of the first applications of
// /Applications, so that most of them have related applications. Under the
// system root made by prepareSampleTree(). False when a file cannot be written.
bool plantRelatedAgents(int count);

// The floor of reading every Info.plist under the tree's /Applications once
// (find <tree>/Applications -name Info.plist -exec cat {} +), each iteration
// of `state` timed: the seconds of one iteration; below 0, with the state
// skipped, when find fails.
double findCatInfoPlists(benchmark::State& state, const QString& tree);

// The run of an engine's benchmark over the tree, the part every such program
// shares: reads --tree= and --apps= into `rootDir` and `applications`,
// registers the floor (findCatInfoPlists, five iterations, its seconds under
// "floor" of `seconds`), prepares the tree with `prepare` (false: the run ends
// with 1, said on stderr), runs the registered benchmarks and answers 0. The
// caller's application object lives around it.
int runOverSampleTree(int argc, char** argv, std::string& rootDir, int& applications,
                      std::map<std::string, double>& seconds, const std::function<bool()>& prepare);

// Prints "a / b: <ratio>" when both were measured.
void printRatio(const std::map<std::string, double>& seconds, const char* a, const char* b);

}  // namespace vb::bench
