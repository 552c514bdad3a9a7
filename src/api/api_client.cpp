#include "api/api_client.h"
