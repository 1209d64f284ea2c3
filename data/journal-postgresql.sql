-- The call journal of several desks on the contact server: every desk's
-- monitor adds its calls here, the viewers read the office's calls from it.
-- Made by velmora-mkdb, also in a database made before the journal existed.
--
-- A record is sent as a plain INSERT keyed by desk, call id and version; the
-- trigger below turns a known call into an update of its row (a newer
-- version only), so a record sent twice changes nothing and the monitor's
-- role needs no right to read the table:
--   GRANT INSERT, UPDATE ON call TO <monitor role>
-- Every new or changed row is announced on the channel velmora_call.

CREATE TABLE call (
  id         BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  desk       VARCHAR(64) NOT NULL,
  callid     VARCHAR(40) NOT NULL,
  version    INTEGER NOT NULL,
  -- The server's time of the call, for the order and the day: a desk's clock
  -- may be off; a record sent late brings its age.
  received   TIMESTAMPTZ NOT NULL DEFAULT now(),
  -- The desk's own time as it recorded the call (days since 30.12.1899).
  calltime   DOUBLE PRECISION NOT NULL,
  service    INTEGER,
  callername VARCHAR(50),
  caller     VARCHAR(25),
  callersub  VARCHAR(25),
  msn        VARCHAR(25),
  msnname    VARCHAR(30),
  status     VARCHAR(15),
  -- Seconds; NULL while unknown.
  duration   INTEGER,
  UNIQUE (desk, callid)
);
CREATE INDEX call_received ON call (received);

CREATE FUNCTION call_record() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
  known INTEGER;
BEGIN
  SELECT version INTO known FROM call WHERE desk = NEW.desk AND callid = NEW.callid FOR UPDATE;
  IF NOT FOUND THEN
    RETURN NEW;
  END IF;
  IF NEW.version > known THEN
    UPDATE call SET version = NEW.version, service = NEW.service, callername = NEW.callername,
                    caller = NEW.caller, callersub = NEW.callersub, msn = NEW.msn,
                    msnname = NEW.msnname, status = NEW.status, duration = NEW.duration
     WHERE desk = NEW.desk AND callid = NEW.callid;
  END IF;
  RETURN NULL;
END
$$;

CREATE FUNCTION call_announce() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('velmora_call', NEW.id::text);
  RETURN NULL;
END
$$;

CREATE TRIGGER call_record BEFORE INSERT ON call FOR EACH ROW EXECUTE FUNCTION call_record();
CREATE TRIGGER call_announce AFTER INSERT OR UPDATE ON call FOR EACH ROW EXECUTE FUNCTION call_announce();
