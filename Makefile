# Top-level commands. `make test` and `make demo` are the two a newcomer needs;
# both install the missing system packages first.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Extra cmake options, e.g. CMAKE_ARGS=-DGXSIMP_WERROR=ON.
CMAKE_ARGS ?=

# The Python module gxsimp and its tests (built for /usr/bin/python3).
PYTHON_PACKAGES := pybind11-dev python3-dev python3-numpy python3-pytest

# Debian packages the build, the tests and the benchmarks need.
DEB_PACKAGES := \
	libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri \
	libassimp-dev libmeshoptimizer-dev libpng-dev \
	libcli11-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev \
	cmake ninja-build g++ make pkg-config \
	$(PYTHON_PACKAGES)

.PHONY: all deps configure build test demo clean

all: build

# Installs only what is missing; silent when everything is there.
deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "install ok installed" \
	    || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    echo "Installing:$$missing"; \
	    export DEBIAN_FRONTEND=noninteractive; \
	    apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages:$$missing" >&2; \
	    echo "Run: sudo apt-get update && sudo apt-get install -y --no-install-recommends$$missing" >&2; \
	    exit 1; \
	  fi; \
	fi

configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: deps
	@$(MAKE) --no-print-directory build
	$(BUILD_DIR)/app/gxsimp --version
	@# The swept volume of the bundled gear on its screw path, its preview and
	@# its measured error.
	@mkdir -p $(BUILD_DIR)/demo
	$(BUILD_DIR)/app/gxsimp sweep examples/models/gear.obj --path examples/paths/gear-screw.json \
	  -o $(BUILD_DIR)/demo/gear-swept.obj --preview $(BUILD_DIR)/demo/gear-swept.png --report

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan
