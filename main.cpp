#include "app/bbs_app.h"

int main(int argc, char** argv) { return tavrin::RunMain(argc, argv); }
