#include "support/fakes.h"

bool FakeProgress::Callback(void* context) {
    auto* self = static_cast<FakeProgress*>(context);
    ++self->calls;
    return self->stopOnCall > 0 && self->calls >= self->stopOnCall;
}
