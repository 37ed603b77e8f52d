// Reader of the project file.
#pragma once

namespace vorpel {

// Reads and checks the whole project file into the run data set. All processes.
void readdata();

}  // namespace vorpel
