import "./styles.css";

console.debug("korvo page");
