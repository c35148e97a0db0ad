#include "dbaccess/vlado.h"
