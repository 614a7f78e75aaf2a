import os
import sys

# The host's modules are stand-ins under tests/host; they must be importable
# before Velloran is, since importing it imports them.
HOST_DIR = os.path.join(os.path.dirname(__file__), "host")
sys.path.insert(0, HOST_DIR)
