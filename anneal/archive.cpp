#include "anneal/anneal.hpp"

namespace vorpel {

void savearchive(int) {}
void selectrun(int) {}

}  // namespace vorpel
