#include "stavemoor_dat_writer/byte_writer.h"
