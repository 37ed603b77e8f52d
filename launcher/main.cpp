// VorpelBatchRun: runs the inference program once per project file of a list.
#include "launcher/batchrun.hpp"

int main(int argc, char** argv) {
  return vorpel::batchrun(argc, argv);
}
