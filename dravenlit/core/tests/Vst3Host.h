#pragma once
// Placeholder: the tests' VST 3 host comes next.
