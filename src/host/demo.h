#pragma once

#include <string>

namespace tessary::host {

struct DemoArgs {
  std::string dir = "./tessary-demo";
  int documents = 200;
  bool no_run = false;  // build and seed the installation, install the module, run nothing
  bool json = false;
};

// Builds a complete demo installation under args.dir (replacing an earlier one), seeds the
// company DEMO, installs the plug-in built with the host into the installation's module
// directory, runs the job once through it and prints what it did. Returns the exit status of
// the host. Raises Exception, before anything is written, for a directory that holds files and
// was not made by demo.
int RunDemo(const DemoArgs& args);

}  // namespace tessary::host
