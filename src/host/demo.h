#pragma once

#include <string>

namespace tessary::host {

struct DemoArgs {
  std::string dir = "./tessary-demo";
  int documents = 200;
  bool no_run = false;  // build and seed the installation, install the module, run nothing
  bool json = false;
  std::string engine = "sqlite";  // or "postgres"
  std::string server;             // postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME
};

// Builds a complete demo installation under args.dir (replacing an earlier one), with its
// databases as files there or as schemas of the PostgreSQL database of args.server, seeds the
// company DEMO, installs the plug-in built with the host into the installation's module
// directory, runs the job once through it and prints what it did. Returns the exit status of
// the host. Raises Exception, before anything is written, for a directory that holds files and
// was not made by demo.
int RunDemo(const DemoArgs& args);

}  // namespace tessary::host
