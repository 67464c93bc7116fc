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

# Fuzzing (make fuzz): clang and its libFuzzer runtime, only for that.
FUZZ_DEB_PACKAGES := clang libclang-rt-14-dev
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 4
FUZZ_HARNESSES := model_stl model_ply model_off model_obj model_gltf model_glb model_3mf state_file \
	keyframe_json keyframe_file

.PHONY: all deps configure build test demo clean fuzz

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

# Builds the harnesses of fuzz/ with clang (sanitizers on) and runs each for
# FUZZ_SECONDS, FUZZ_JOBS at a time, from the seeds of fuzz/corpus/<harness>
# into $(FUZZ_DIR)/corpus/<harness>. Inputs that fail are saved as
# $(FUZZ_DIR)/findings/<harness>-*; the last lines give the executions.
fuzz:
	@if ! command -v clang++ >/dev/null 2>&1; then \
	  echo "make fuzz: clang++ not found; fuzzing needs: $(FUZZ_DEB_PACKAGES)" >&2; exit 0; fi; \
	$(MAKE) --no-print-directory deps DEB_PACKAGES="$(DEB_PACKAGES) $(FUZZ_DEB_PACKAGES)" && \
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGXSIMP_FUZZ=ON -DGXSIMP_BUILD_TESTS=OFF \
	  -DGXSIMP_BUILD_BENCH=OFF >/dev/null && \
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_harnesses && \
	mkdir -p $(FUZZ_DIR)/findings && \
	for h in $(FUZZ_HARNESSES); do mkdir -p $(FUZZ_DIR)/corpus/$$h; echo $$h; done | \
	  xargs -P $(FUZZ_JOBS) -I{} sh -c '$(FUZZ_DIR)/fuzz/fuzz_{} -max_total_time=$(FUZZ_SECONDS) \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/findings/{}- \
	    $(FUZZ_DIR)/corpus/{} fuzz/corpus/{} >$(FUZZ_DIR)/{}.log 2>&1; rc=$$?; \
	    echo "{}: $$(grep -h stat::number_of_executed_units $(FUZZ_DIR)/{}.log | tr -dc 0-9) executions, exit $$rc"'; \
	n=$$(ls $(FUZZ_DIR)/findings | wc -l); echo "findings: $$n (in $(FUZZ_DIR)/findings)"; test "$$n" -eq 0

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan $(FUZZ_DIR)
